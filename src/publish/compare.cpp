/*
 * Decides by content hash which pages go up, which remote paths are deleted and which deletions
 * are really moves. comparePages looks each local page up in a RemotePageIndex, counts the match
 * at the path's first record, and lets leftovers turn those counts into the deletion list.
 * decideReadmeUpload edits a deletion list it is given, so that list has to be built first. The
 * index and the upload list point into the caller's vectors, which must stay alive and unmoved
 * while either is used.
 */
#include "publish/compare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace velto::publish {

namespace {

// Remote paths in remote order, less the first `taken[i]` entries of each
// path, where i is the position of the path's first record: the same list as
// taking off the first equal entry once per match, without a quadratic
// search.
std::vector<std::string> leftovers(const std::vector<api::PageRecord>& remote,
                                   const RemotePageIndex& index, std::vector<std::size_t> taken) {
    // With remote paths a, b, a and one local page a, `taken` starts as 1, 0, 0: the first a uses
    // up the count, b is kept, and the second a finds 0 at position 0 and is kept too, giving b,
    // a.
    std::vector<std::string> left;
    for (std::size_t i = 0; i < remote.size(); ++i) {
        const std::size_t first = index.firstOf(i);
        if (taken[first] > 0) {
            --taken[first];
            continue;
        }
        left.push_back(remote[i].FilePath);
    }
    return left;
}

bool removeFirst(std::vector<std::string>& list, const std::string& value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

PageComparison comparePages(const std::vector<LocalPage>& local,
                            const std::vector<api::PageRecord>& remote, bool forceUpload) {
    // The temporary index may die here, since the result points into `local` and copies the remote
    // paths.
    return comparePages(local, remote, RemotePageIndex(remote), forceUpload);
}

PageComparison comparePages(const std::vector<LocalPage>& local,
                            const std::vector<api::PageRecord>& remote,
                            const RemotePageIndex& index, bool forceUpload) {
    // Local pages matched, counted at the position of each path's first record.
    std::vector<std::size_t> taken(remote.size(), 0);
    PageComparison result;
    result.debug.reserve(local.size());
    for (const auto& localPage : local) {
        const api::Page& page = localPage.page;
        const std::string& hash = localPage.hash;
        const api::PageRecord* found = index.find(page.FilePath);
        if (!found) {
            result.debug.push_back(fmt::format("DEBUG: New page to upload: {}", page.FilePath));
            result.toUpload.push_back(&localPage);
            continue;
        }
        const api::PageRecord& record = *found;
        if (hash != record.Hash || forceUpload) {
            result.debug.push_back(
                fmt::format("DEBUG: Page hash mismatch - {}: local={}, remote={}, forceUpload={}",
                            page.FilePath, hash, record.Hash, forceUpload));
            result.toUpload.push_back(&localPage);
        } else {
            result.debug.push_back(
                fmt::format("DEBUG: Page unchanged - {}: hash={}", page.FilePath, hash));
        }
        // Counted for changed pages as well, or a page about to be uploaded would also be listed
        // for deletion. The subtraction yields a position only if `index` was built from this same
        // `remote` vector.
        ++taken[static_cast<std::size_t>(found - remote.data())];
    }
    result.toDelete = leftovers(remote, index, std::move(taken));
    return result;
}

RemotePageIndex::RemotePageIndex(const std::vector<api::PageRecord>& remote)
    : m_records(remote.data()) {
    // Paths are read back through m_records by position, so the pointer has to be set before the
    // first insert.
    m_byPath.reserve(remote.size());
    m_first.reserve(remote.size());
    auto pathAt = [this](std::size_t i) { return this->pathAt(i); };
    // Going in ascending order makes the first record of a path the one that counts: paths a, b, a
    // give m_first 0, 1, 0.
    for (std::size_t i = 0; i < remote.size(); ++i)
        m_first.push_back(m_byPath.insert(i, remote[i].FilePath, pathAt));
}

const api::PageRecord* RemotePageIndex::find(std::string_view path) const {
    auto found = m_byPath.find(path, [this](std::size_t i) { return pathAt(i); });
    return found ? m_records + *found : nullptr;
}

bool RemotePageIndex::needsUpload(std::string_view path, std::string_view hash,
                                  bool forceUpload) const {
    const api::PageRecord* record = find(path);
    // The null test comes first because it guards the dereference. comparePages and
    // decideReadmeUpload spell out this same condition themselves, so a change to it belongs in
    // all three.
    return !record || record->Hash != hash || forceUpload;
}

ReadmeDecision decideReadmeUpload(const LocalPage* localReadme,
                                  const std::vector<api::PageRecord>& remote,
                                  std::vector<std::string>& pagesToDelete, bool forceUpload,
                                  bool explain) {
    ReadmeDecision decision;
    if (!localReadme) return decision;
    const api::Page* readme = &localReadme->page;
    auto say = [&](std::string line) {
        if (explain) decision.debug.push_back(std::move(line));
    };
    // Happens whether or not the README turns out to need an upload, and whatever `explain` says;
    // only the message depends on that flag.
    if (removeFirst(pagesToDelete, readme->FilePath))
        say("DEBUG: Removed README from deletion list");

    // One line a remote page: a large service's worth of text, made only
    // when it is shown.
    if (explain) {
        // `say` drops lines when not explaining, but its argument is formatted before the call,
        // hence the outer test around the loop.
        say(fmt::format("DEBUG: README FilePath: '{}'", readme->FilePath));
        say(fmt::format("DEBUG: Remote pages count: {}", remote.size()));
        for (const auto& record : remote)
            say(fmt::format("DEBUG: Remote page path: '{}'", record.FilePath));
    }

    // Takes the first record with the path, the same one RemotePageIndex would give.
    auto found = std::find_if(remote.begin(), remote.end(), [&](const api::PageRecord& record) {
        return record.FilePath == readme->FilePath;
    });
    if (found == remote.end()) {
        say("DEBUG: README not found remotely, will upload");
        decision.upload = true;
        return decision;
    }
    const std::string& hash = localReadme->hash;
    say(fmt::format(
        "DEBUG: README found remotely, hash comparison: local={}, remote={}, forceUpload={}", hash,
        found->Hash, forceUpload));
    decision.upload = hash != found->Hash || forceUpload;
    return decision;
}

// If a and b are gone and x, y and z are added, all with one hash, the pairs are a to x and b to
// y, while z stays unpaired and is simply a new file.
std::vector<FileMove> findMoves(const std::vector<PathHash>& gone,
                                const std::vector<PathHash>& added) {
    // The gone files of each hash, in order, and how many are paired.
    std::unordered_map<std::string_view, std::vector<std::string_view>> byHash;
    for (const auto& [path, hash] : gone)
        if (!hash.empty()) byHash[hash].push_back(path);
    std::unordered_map<std::string_view, std::size_t> paired;
    std::vector<FileMove> moves;
    for (const auto& [path, hash] : added) {
        if (hash.empty()) continue;
        auto candidates = byHash.find(hash);
        if (candidates == byHash.end()) continue;
        // A reference, so the increment below is remembered for the next file with this hash; a
        // hash seen for the first time starts at 0.
        std::size_t& next = paired[hash];
        if (next == candidates->second.size()) continue;
        moves.push_back({std::string(candidates->second[next++]), std::string(path)});
    }
    return moves;
}

}  // namespace velto::publish
