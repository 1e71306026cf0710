#include "check/moved_pages.hpp"

#include <fmt/format.h>

#include <unordered_map>

namespace velto::check {

std::vector<MovedPage> findMovedPages(const publish::DriftRecord::Hashes& published,
                                      const publish::DriftRecord::Hashes& local,
                                      const std::set<std::string>& linked) {
    std::vector<MovedPage> moved;
    // Per content, the name to give: `local` is in path order, so the first
    // one seen stays unless a name the platform lacks comes later.
    std::unordered_map<std::string_view, std::string_view> nameOf;
    for (const auto& [path, hash] : local) {
        if (hash.empty()) continue;
        auto [it, fresh] = nameOf.try_emplace(hash, path);
        if (!fresh && published.contains(it->second) && !published.contains(path))
            it->second = path;
    }
    for (const auto& [path, hash] : published) {
        if (hash.empty() || local.contains(path) || linked.contains(path)) continue;
        auto to = nameOf.find(hash);
        if (to == nameOf.end()) continue;
        moved.push_back({path, std::string(to->second)});
    }
    return moved;
}

std::string movedPageMessage(const MovedPage& moved) {
    return fmt::format(
        "{} was published but is gone; its content is now {}, and readers' bookmarks to {} will "
        "break",
        moved.from, moved.to, moved.from);
}

}  // namespace velto::check
