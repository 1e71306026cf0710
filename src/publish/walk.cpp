#include "publish/walk.hpp"

#include <algorithm>
#include <vector>

#include "publish/lexical_path.hpp"
#include "util/file_system.hpp"
#include "util/interrupt.hpp"

namespace velto::publish {

namespace {

// The names in one folder, sorted in byte order.
Result<std::vector<std::string>> sortedNames(const std::string& folder) {
    auto names = util::ListFolder(folder);
    // std::string compares as unsigned bytes, which is the order we promise.
    if (names) std::sort(names->begin(), names->end());
    return names;
}

// Look an entry up without following it, then see through a link to learn
// whether it names a folder and how large the named file is. A link that
// names nothing is reported as a file, so reading it fails where it is used.
Result<WalkEntry> lookUp(std::string path) {
    VELTO_TRY(info, util::StatPath(path, util::Links::DontFollow));
    WalkEntry entry;
    entry.isFolder = info.isFolder();
    entry.isLink = info.isLink();
    entry.size = info.size;
    // The size of a link is that of the file it names, which is what gets
    // hashed and uploaded.
    if (entry.isLink) {
        if (auto target = util::StatPath(path)) {
            entry.isFolder = target->isFolder();
            entry.size = target->size;
            entry.identity = target->identity;
        }
    } else {
        entry.identity = info.identity;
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
    VELTO_TRY(rootEntry, lookUp(root));
    VELTO_TRY_STATUS(visit(rootEntry));
    // The root is entered even when it is a link to a folder: a documentation
    // folder kept elsewhere and linked in is still the documentation folder.
    if (!rootEntry.isFolder) return {};

    // An explicit stack keeps deep trees from deepening the call stack.
    std::vector<Frame> stack;
    VELTO_TRY(names, sortedNames(root));
    stack.push_back(Frame{root, std::move(names)});
    while (!stack.empty()) {
        // A tree of many thousand files takes a while to walk.
        if (util::InterruptRequested()) return Fail("interrupted");
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        VELTO_TRY(entry, lookUp(childPath(top.folder, top.names[top.next++])));
        VELTO_TRY_STATUS(visit(entry));
        if (!entry.isFolder || entry.isLink) continue;
        VELTO_TRY(childNames, sortedNames(entry.path));
        stack.push_back(Frame{entry.path, std::move(childNames)});
    }
    return {};
}

}  // namespace velto::publish
