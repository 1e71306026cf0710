#pragma once

// Pages that moved: a page the platform has (by the record of this
// machine's last publish) that is gone locally while its file's content
// lives on under another name. The platform's page goes with the next
// publish, and with it every bookmark and outside link to its address.

#include <set>
#include <string>
#include <vector>

#include "publish/drift_record.hpp"

namespace velto::check {

struct MovedPage {
    std::string from;  // the published path, gone locally
    std::string to;    // a local page with the same content
};

// `published` holds, per page the platform has, the MD5 of the file it was
// published from; `local`, the MD5 of each local page; `linked`, every path
// a local page's link resolves to. A page still there, one whose old name a
// page still links to (that link is reported as broken already, and its
// author decides), or one whose content is nowhere else is no move; an empty
// hash matches nothing. Where the content lies under several names, a name
// the platform does not have yet is named first, then the first by path.
// In the order of `published`.
std::vector<MovedPage> findMovedPages(const publish::DriftRecord::Hashes& published,
                                      const publish::DriftRecord::Hashes& local,
                                      const std::set<std::string>& linked);

// The warning for a moved page, in the words docs check shows.
std::string movedPageMessage(const MovedPage& moved);

}  // namespace velto::check
