#include "util/file_system.hpp"

#include <cerrno>
#include <iterator>

namespace velto::util {

// Every system's implementation reports absence and existence with the C
// library's numbers, so these two tests are the same everywhere.
bool IsNotFound(const Error& err) {
    return err.sysErrno() == ENOENT;
}

bool IsAlreadyThere(const Error& err) {
    return err.sysErrno() == EEXIST;
}

bool IsWithinFolder(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto f = folder.begin(), p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        // A trailing separator shows as one empty last element.
        if (f->empty() && std::next(f) == folder.end()) break;
        if (p == path.end() || *f != *p) return false;
    }
    return true;
}

Result<std::optional<FileInfo>> StatIfPresent(const PathInput& path) {
    auto info = StatPath(path);
    if (info) return std::optional<FileInfo>(*info);
    if (IsNotFound(info.error())) return std::optional<FileInfo>();
    return Fail(std::move(info).error());
}

Result<std::vector<std::string>> ListFolder(const PathInput& folder) {
    VELTO_TRY(entries, ListFolderEntries(folder));
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries) names.push_back(std::move(entry.name));
    return names;
}

}  // namespace velto::util
