#include "publish/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "publish/lexical_path.hpp"
#include "util/sys_error.hpp"

namespace velto::publish {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The names in one folder, sorted in byte order.
Result<std::vector<std::string>> sortedNames(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return Fail(util::SysError("open", folder, errno));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* ent = ::readdir(dir.get());
        if (!ent) {
            if (errno != 0) return Fail(util::SysError("readdirent", folder, errno));
            break;
        }
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        names.emplace_back(ent->d_name);
    }
    // std::string compares as unsigned bytes, which is the order we promise.
    std::sort(names.begin(), names.end());
    return names;
}

// Look an entry up without following it, then see through a link to learn
// whether it names a folder and how large the named file is. A link that
// names nothing is reported as a file, so reading it fails where it is used.
Result<WalkEntry> lookUp(std::string path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Fail(util::SysError("lstat", path, errno));
    WalkEntry entry;
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.isLink = S_ISLNK(st.st_mode);
    entry.size = static_cast<std::int64_t>(st.st_size);
    // The size of a link is that of the file it names, which is what gets
    // hashed and uploaded.
    struct stat target {};
    if (entry.isLink && ::stat(path.c_str(), &target) == 0) {
        entry.isFolder = S_ISDIR(target.st_mode);
        entry.size = static_cast<std::int64_t>(target.st_size);
    }
    entry.path = std::move(path);
    return entry;
}

struct Frame {
    std::string folder;
    std::vector<std::string> names;
    std::size_t next = 0;
};

std::string childPath(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

Status walkTree(const std::string& rootArg, const WalkVisitor& visit) {
    const std::string root = cleanPath(rootArg);
    auto rootEntry = lookUp(root);
    if (!rootEntry) return Fail(std::move(rootEntry).error());
    VELTO_TRY_STATUS(visit(*rootEntry));
    // The root is entered even when it is a link to a folder: a documentation
    // folder kept elsewhere and linked in is still the documentation folder.
    if (!rootEntry->isFolder) return {};

    // An explicit stack keeps deep trees from deepening the call stack.
    std::vector<Frame> stack;
    auto names = sortedNames(root);
    if (!names) return Fail(std::move(names).error());
    stack.push_back(Frame{root, std::move(*names)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        auto entry = lookUp(childPath(top.folder, top.names[top.next++]));
        if (!entry) return Fail(std::move(entry).error());
        VELTO_TRY_STATUS(visit(*entry));
        if (!entry->isFolder || entry->isLink) continue;
        auto childNames = sortedNames(entry->path);
        if (!childNames) return Fail(std::move(childNames).error());
        stack.push_back(Frame{entry->path, std::move(*childNames)});
    }
    return {};
}

}  // namespace velto::publish
