#include "publish/walk.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "console/escape.hpp"
#include "publish/lexical_path.hpp"
#include "util/file_system.hpp"
#include "util/interrupt.hpp"
#include "util/path.hpp"
#include "util/path_text.hpp"

namespace velto::publish {

namespace {

// The entries of one folder, sorted by name in byte order.
Result<std::vector<util::FolderEntry>> sortedEntries(const util::OpenFolder& folder) {
    auto entries = folder.entries();
    // std::string compares as unsigned bytes, which is the order we promise.
    if (entries)
        std::sort(
            entries->begin(), entries->end(),
            [](const util::FolderEntry& a, const util::FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// Look an entry up without following it, then see through a link to learn
// whether it names a folder and how large the named file is. A link that
// names nothing is reported as a file, so reading it fails where it is used.
// `stat(path, links)` looks the entry, which the walk names `path`, up.
template <typename Stat>
Result<WalkEntry> lookUp(std::string path, const Stat& stat) {
    VELTO_TRY(info, stat(path, util::Links::DontFollow));
    WalkEntry entry;
    entry.isFolder = info.isFolder();
    entry.isLink = info.isLink();
    entry.isRegular = info.isRegular();
    entry.size = info.size;
    // The size of a link is that of the file it names, which is what gets
    // hashed and uploaded.
    if (entry.isLink) {
        if (auto target = stat(path, util::Links::Follow)) {
            entry.isFolder = target->isFolder();
            entry.isRegular = target->isRegular();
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
    std::string folder;            // as the walk names it
    std::filesystem::path onDisk;  // as the system is handed it
    std::vector<util::FolderEntry> entries;
    std::size_t next = 0;
    // Held while the frame's entries are looked up; let go while a
    // sub-folder is walked, so a deep tree holds one folder open at a time.
    std::optional<util::OpenFolder> open;
};

// A folder opened and listed.
Result<Frame> enter(const util::PathInput& folder) {
    VELTO_TRY(open, util::OpenFolder::Open(folder));
    VELTO_TRY(entries, sortedEntries(open));
    return Frame{folder.shown(), folder, std::move(entries), 0, std::move(open)};
}

std::string childPath(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

Error refusedName(const std::string& path, const std::string& why) {
    return Error::User(fmt::format("cannot open {}: {}", console::EscapeControls(path), why),
                       "Rename it: this system cannot open it under that name.");
}

}  // namespace

bool isRefusedName(const Error& err) {
    return err.isUserError();
}

Status walkTree(const util::PathInput& rootArg, const WalkVisitor& visit, const NameFilter& wanted,
                FileDetail detail) {
    // Entries and failures are named from the root's shown name; the system
    // is handed the root's own path, cleaned alike.
    const util::PathInput root(util::PathFromUtf8(cleanPath(util::PathToUtf8(rootArg))),
                               cleanPath(rootArg.shown()));
    VELTO_TRY(rootEntry, lookUp(root.shown(), [&root](const std::string&, util::Links links) {
                  return util::StatPath(root, links);
              }));
    VELTO_TRY_STATUS(visit(rootEntry));
    // The root is entered even when it is a link to a folder: a documentation
    // folder kept elsewhere and linked in is still the documentation folder.
    if (!rootEntry.isFolder) return {};

    // An explicit stack keeps deep trees from deepening the call stack.
    std::vector<Frame> stack;
    VELTO_TRY(rootFrame, enter(root));
    stack.push_back(std::move(rootFrame));
    while (!stack.empty()) {
        // A tree of many thousand files takes a while to walk.
        if (util::InterruptRequested()) return Fail("interrupted");
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const util::FolderEntry& child = top.entries[top.next++];
        // Listed, but not to be opened under its name: refused whether or
        // not the walk wants it, so that a publish stops before its lock.
        if (auto why = util::UnopenableNameReason(child.name))
            return Fail(refusedName(childPath(top.folder, child.name), *why));
        WalkEntry entry;
        if (wanted && child.hint == util::EntryHint::File && !wanted(child.name)) continue;
        if (wanted && child.hint == util::EntryHint::Folder) {
            entry.path = childPath(top.folder, child.name);
            entry.isFolder = true;
        } else if (wanted && child.hint == util::EntryHint::File &&
                   detail == FileDetail::ListingOnly) {
            entry.path = childPath(top.folder, child.name);
            entry.isRegular = true;
        } else if (child.listed) {
            // The listing told all a look-up would (never for a link).
            entry.path = childPath(top.folder, child.name);
            entry.isFolder = child.listed->isFolder();
            entry.isRegular = child.listed->isRegular();
            entry.size = child.listed->size;
            entry.identity = child.listed->identity;
        } else {
            if (!top.open) {
                VELTO_TRY(reopened,
                          util::OpenFolder::Open(util::PathInput(top.onDisk, top.folder)));
                top.open.emplace(std::move(reopened));
            }
            const util::OpenFolder& folder = *top.open;
            VELTO_TRY(found, lookUp(childPath(top.folder, child.name),
                                    [&](const std::string& path, util::Links links) {
                                        return folder.stat(child.name, path, links);
                                    }));
            entry = std::move(found);
        }
        VELTO_TRY_STATUS(visit(entry));
        if (!entry.isFolder || entry.isLink) continue;
        top.open.reset();
        VELTO_TRY(childFrame,
                  enter(util::PathInput(top.onDisk / util::PathFromUtf8(child.name), entry.path)));
        stack.push_back(std::move(childFrame));
    }
    return {};
}

}  // namespace velto::publish
