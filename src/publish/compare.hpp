#pragma once

// Page change detection. Nothing about earlier publishes is kept locally: the
// content hashes the platform returns are the only memory, so a page is
// uploaded when its rewritten text hashes differently from the stored one.

#include <string>
#include <vector>

#include "api/records.hpp"

namespace velto::publish {

// The outcome of comparing local pages with the platform's.
struct PageComparison {
    std::vector<api::Page> toUpload;    // new or changed pages, in local order
    std::vector<std::string> toDelete;  // remote paths no local page matched, in remote order
    std::vector<std::string> debug;     // one DEBUG line per local page, for the caller to show
};

// Compare the pages of the documentation folder with the platform's records
// by content hash; with `forceUpload` every page the platform has counts as
// changed. Prints nothing.
PageComparison comparePages(const std::vector<api::Page>& local,
                            const std::vector<api::PageRecord>& remote, bool forceUpload);

// Whether the README goes up, and the DEBUG lines that explain why.
struct ReadmeDecision {
    bool upload = false;
    std::vector<std::string> debug;
};

// Decide whether the README must be uploaded: it is missing on the platform,
// its hash differs, or `forceUpload` is set. Take its path off
// `pagesToDelete` (the first equal entry), so it is never deleted as a
// leftover. With no README (`readme` null) decide no and leave the list
// alone, so a README stored on the platform is deleted. The DEBUG lines say
// "DEBUG: Removed README from deletion list" when an entry was taken off,
// then give the README's path, the remote paths and the decision. Prints
// nothing.
ReadmeDecision decideReadmeUpload(const api::Page* readme,
                                  const std::vector<api::PageRecord>& remote,
                                  std::vector<std::string>& pagesToDelete, bool forceUpload);

}  // namespace velto::publish
