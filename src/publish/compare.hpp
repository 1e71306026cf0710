#pragma once

// Page change detection. Nothing about earlier publishes is kept locally: the
// content hashes the platform returns are the only memory, so a page is
// uploaded when its rewritten text hashes differently from the stored one.

#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "publish/local_page.hpp"
#include "publish/report.hpp"
#include "util/text_index.hpp"

namespace velto::publish {

// The outcome of comparing local pages with the platform's.
struct PageComparison {
    std::vector<const LocalPage*> toUpload;  // new or changed pages, in local order
    std::vector<std::string> toDelete;       // remote paths no local page matched, in remote order
    std::vector<std::string> debug;  // one DEBUG line per local page, for the caller to show
};

// Compare the pages of the documentation folder with the platform's records
// by the content hashes of their final texts; with `forceUpload` every page
// the platform has counts as changed. Prints nothing.
PageComparison comparePages(const std::vector<LocalPage>& local,
                            const std::vector<api::PageRecord>& remote, bool forceUpload);

class RemotePageIndex;
// The same with an index of `remote` that the caller already built.
PageComparison comparePages(const std::vector<LocalPage>& local,
                            const std::vector<api::PageRecord>& remote,
                            const RemotePageIndex& index, bool forceUpload);

// The platform's page records by path, the first record of each path
// counting, as the first match in list order wins. Keeps pointers into the
// list it was built from.
class RemotePageIndex {
public:
    explicit RemotePageIndex(const std::vector<api::PageRecord>& remote);

    const api::PageRecord* find(std::string_view path) const;
    // The position of the first record with the path of record `i`.
    std::size_t firstOf(std::size_t i) const { return m_first[i]; }
    // Whether a page at `path` whose final text hashes to `hash` is sent: the
    // platform has no page there, holds another hash, or `forceUpload` is
    // set. The rule of comparePages and of the README decision.
    bool needsUpload(std::string_view path, std::string_view hash, bool forceUpload) const;

private:
    std::string_view pathAt(std::size_t i) const { return m_records[i].FilePath; }

    const api::PageRecord* m_records;
    util::TextIndex m_byPath;
    std::vector<std::size_t> m_first;
};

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
// then give the README's path, the remote paths and the decision; they are
// left out (one a remote page each) when `explain` is false. Prints nothing.
ReadmeDecision decideReadmeUpload(const LocalPage* readme,
                                  const std::vector<api::PageRecord>& remote,
                                  std::vector<std::string>& pagesToDelete, bool forceUpload,
                                  bool explain = true);

// A path with the content hash it has (on the platform or locally).
struct PathHash {
    std::string_view path;
    std::string_view hash;
};

// Pair each file that is `gone` (to be deleted) with a new file in `added`
// that holds the same content, and call the pair a move: each new file, in
// order, takes the first unpaired gone file with its hash. A file whose
// hash is unknown (empty) is never paired.
std::vector<FileMove> findMoves(const std::vector<PathHash>& gone,
                                const std::vector<PathHash>& added);

}  // namespace velto::publish
