#include "publish/compare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "util/hash.hpp"

namespace velto::publish {

namespace {

// The first record for each path, as the first match in list order wins.
std::unordered_map<std::string_view, const api::PageRecord*> indexByPath(
    const std::vector<api::PageRecord>& remote) {
    std::unordered_map<std::string_view, const api::PageRecord*> index;
    index.reserve(remote.size());
    for (const auto& record : remote) index.emplace(record.FilePath, &record);
    return index;
}

// Remote paths in remote order, less the first `taken[path]` entries of each
// path: the same list as taking off the first equal entry once per match,
// without a quadratic search.
std::vector<std::string> leftovers(const std::vector<api::PageRecord>& remote,
                                   std::unordered_map<std::string_view, std::size_t> taken) {
    std::vector<std::string> left;
    for (const auto& record : remote) {
        auto it = taken.find(record.FilePath);
        if (it != taken.end() && it->second > 0) {
            --it->second;
            continue;
        }
        left.push_back(record.FilePath);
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

PageComparison comparePages(const std::vector<api::Page>& local,
                            const std::vector<api::PageRecord>& remote, bool forceUpload) {
    const auto index = indexByPath(remote);
    std::unordered_map<std::string_view, std::size_t> taken;
    PageComparison result;
    for (const auto& page : local) {
        const std::string hash = util::ComputeMD5String(page.Markdown);
        auto found = index.find(page.FilePath);
        if (found == index.end()) {
            result.debug.push_back(fmt::format("DEBUG: New page to upload: {}", page.FilePath));
            result.toUpload.push_back(page);
            continue;
        }
        const api::PageRecord& record = *found->second;
        if (hash != record.Hash || forceUpload) {
            result.debug.push_back(
                fmt::format("DEBUG: Page hash mismatch - {}: local={}, remote={}, forceUpload={}",
                            page.FilePath, hash, record.Hash, forceUpload));
            result.toUpload.push_back(page);
        } else {
            result.debug.push_back(
                fmt::format("DEBUG: Page unchanged - {}: hash={}", page.FilePath, hash));
        }
        ++taken[record.FilePath];
    }
    result.toDelete = leftovers(remote, std::move(taken));
    return result;
}

ReadmeDecision decideReadmeUpload(const api::Page* readme,
                                  const std::vector<api::PageRecord>& remote,
                                  std::vector<std::string>& pagesToDelete, bool forceUpload) {
    ReadmeDecision decision;
    if (!readme) return decision;
    auto& say = decision.debug;
    if (removeFirst(pagesToDelete, readme->FilePath))
        say.push_back("DEBUG: Removed README from deletion list");

    say.push_back(fmt::format("DEBUG: README FilePath: '{}'", readme->FilePath));
    say.push_back(fmt::format("DEBUG: Remote pages count: {}", remote.size()));
    for (const auto& record : remote)
        say.push_back(fmt::format("DEBUG: Remote page path: '{}'", record.FilePath));

    auto found = std::find_if(remote.begin(), remote.end(), [&](const api::PageRecord& record) {
        return record.FilePath == readme->FilePath;
    });
    if (found == remote.end()) {
        say.push_back("DEBUG: README not found remotely, will upload");
        decision.upload = true;
        return decision;
    }
    const std::string hash = util::ComputeMD5String(readme->Markdown);
    say.push_back(fmt::format(
        "DEBUG: README found remotely, hash comparison: local={}, remote={}, forceUpload={}", hash,
        found->Hash, forceUpload));
    decision.upload = hash != found->Hash || forceUpload;
    return decision;
}

}  // namespace velto::publish
