#include "publish/walk.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "console/escape.hpp"
#include "publish/lexical_path.hpp"
#include "util/cores.hpp"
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

std::string childPath(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

Error refusedName(const std::string& path, const std::string& why) {
    return Error::User(fmt::format("cannot open {}: {}", console::EscapeControls(path), why),
                       "Rename it: this system cannot open it under that name.");
}

// One folder of the tree. A worker may read it ahead, as soon as its parent's
// listing names it; else the walk's own thread reads it when its turn comes.
struct Folder {
    struct Item {
        WalkEntry entry;
        std::unique_ptr<Folder> below;  // the folder to walk after the entry
    };
    enum class State { Waiting, Reading, Read, Claimed };
    std::string shown;             // as the walk names it
    std::filesystem::path onDisk;  // as the system is handed it
    State state = State::Waiting;  // under the walk's lock
    // Filled in by the worker that read the folder ahead (State::Read).
    std::vector<Item> items;
    // What ended that reading, after `items`: the walk meets it where a walk
    // one entry at a time would have.
    std::optional<Error> failure;
};

// Listing folders and looking their entries up is what a large tree costs,
// and none of it depends on the visitor: workers read sub-folders ahead, as
// soon as their parent's listing names them, while the calling thread visits
// the entries in lexical order, waits for a folder a worker is reading, and
// reads a folder no worker has begun itself, one entry at a time between the
// visits (the root always). Every entry and failure is reported as a walk one
// entry at a time reports it; a folder read ahead of a failure is read for
// nothing, and an entry that vanishes after it was read ahead goes unnoticed
// here (reading it fails later).
class ParallelWalk {
public:
    ParallelWalk(const NameFilter& wanted, FileDetail detail)
        : m_wanted(wanted), m_detail(detail) {}
    ~ParallelWalk() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_all();
        // The workers join here, before the folders they fill go.
        m_workers.clear();
    }
    ParallelWalk(const ParallelWalk&) = delete;
    ParallelWalk& operator=(const ParallelWalk&) = delete;

    Status run(const util::PathInput& root, const WalkVisitor& visit) {
        m_root.shown = root.shown();
        m_root.onDisk = root;
        m_root.state = Folder::State::Claimed;
        // The walk's own thread is one of the readers.
        const std::size_t workers = util::WorkerCount() - 1;
        m_workers.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
        return report(visit);
    }

private:
    // Where the walk is in one folder: in what a worker read, or in the
    // listing of a folder this thread reads itself.
    struct Place {
        Folder* folder;
        std::size_t next = 0;
        bool live = false;
        std::vector<util::FolderEntry> entries;  // live: the sorted listing
        // Live: held while the entries are looked up; let go while a
        // sub-folder is walked, so a deep tree holds few folders open.
        std::optional<util::OpenFolder> open;
    };

    // The visits, depth first in walk order, on the calling thread.
    Status report(const WalkVisitor& visit) {
        std::vector<Place> stack;
        VELTO_TRY_STATUS(enter(m_root, stack));
        while (!stack.empty()) {
            // A tree of many thousand files takes a while to walk.
            if (util::InterruptRequested()) return Fail("interrupted");
            Place& top = stack.back();
            Folder& folder = *top.folder;
            std::optional<Folder::Item> live;
            Folder::Item* item = nullptr;
            Folder* liveBelow = nullptr;
            if (top.live) {
                if (top.next == top.entries.size()) {
                    stack.pop_back();
                    continue;
                }
                const util::FolderEntry& child = top.entries[top.next++];
                if (!top.open) {
                    VELTO_TRY(reopened,
                              util::OpenFolder::Open(util::PathInput(folder.onDisk, folder.shown)));
                    top.open.emplace(std::move(reopened));
                }
                VELTO_TRY(made, itemFor(folder, *top.open, child));
                if (!made) continue;
                live = std::move(*made);
                item = &*live;
                // Kept until the walk ends, as a folder read ahead is: once
                // offered, a worker may look at it whatever happens here.
                if (live->below) {
                    liveBelow = live->below.get();
                    m_kept.push_back(std::move(live->below));
                    offer(liveBelow);
                }
            } else {
                if (top.next == folder.items.size()) {
                    if (folder.failure) return Fail(std::move(*folder.failure));
                    // What was read stays until the walk ends: the queue may
                    // still name a folder below it, which a worker looks at.
                    stack.pop_back();
                    continue;
                }
                item = &folder.items[top.next++];
            }
            VELTO_TRY_STATUS(visit(item->entry));
            Folder* below = top.live ? liveBelow : item->below.get();
            if (!below) continue;
            if (top.live) top.open.reset();
            VELTO_TRY_STATUS(enter(*below, stack));
        }
        return {};
    }

    // Push a place for the folder: what a worker read (waiting for it while
    // it reads), or the folder read here when no worker has begun it.
    Status enter(Folder& folder, std::vector<Place>& stack) {
        {
            std::unique_lock lock(m_mutex);
            if (folder.state == Folder::State::Waiting) folder.state = Folder::State::Claimed;
            m_read.wait(lock, [&] { return folder.state != Folder::State::Reading; });
        }
        if (folder.state == Folder::State::Read) {
            stack.push_back({&folder, 0, false, {}, std::nullopt});
            return {};
        }
        VELTO_TRY(open, util::OpenFolder::Open(util::PathInput(folder.onDisk, folder.shown)));
        VELTO_TRY(entries, sortedEntries(open));
        Place place{&folder, 0, true, std::move(entries), std::nullopt};
        place.open.emplace(std::move(open));
        stack.push_back(std::move(place));
        return {};
    }

    // Hand a folder to the workers.
    void offer(Folder* folder) {
        if (m_workers.empty()) return;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(folder);
        }
        m_work.notify_one();
    }

    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            // The folder named last first: depth first, near the order the
            // walk reports in, so the reporting thread seldom waits.
            Folder* folder = m_queue.back();
            m_queue.pop_back();
            if (folder->state != Folder::State::Waiting) continue;  // read where it is walked
            folder->state = Folder::State::Reading;
            lock.unlock();
            std::vector<Folder*> found;
            Status read = readAhead(*folder, found);
            lock.lock();
            if (!read) folder->failure = std::move(read).error();
            folder->state = Folder::State::Read;
            // Sub-folders in reverse, so that the first is taken first.
            m_queue.insert(m_queue.end(), found.rbegin(), found.rend());
            m_read.notify_all();
            if (!found.empty()) m_work.notify_all();
        }
    }

    // The item of one listed entry as the walk reports it, or nothing for an
    // entry the walk passes over; a folder to enter gets its Folder.
    Result<std::optional<Folder::Item>> itemFor(const Folder& folder, const util::OpenFolder& open,
                                                const util::FolderEntry& child) const {
        // Listed, but not to be opened under its name: refused whether or
        // not the walk wants it, so that a publish stops before its lock.
        if (auto why = util::UnopenableNameReason(child.name))
            return Fail(refusedName(childPath(folder.shown, child.name), *why));
        WalkEntry entry;
        if (m_wanted && child.hint == util::EntryHint::File && !m_wanted(child.name))
            return std::nullopt;
        if (m_wanted && child.hint == util::EntryHint::Folder) {
            entry.path = childPath(folder.shown, child.name);
            entry.isFolder = true;
        } else if (m_wanted && child.hint == util::EntryHint::File &&
                   m_detail == FileDetail::ListingOnly) {
            entry.path = childPath(folder.shown, child.name);
            entry.isRegular = true;
        } else if (child.listed) {
            // The listing told all a look-up would (never for a link).
            entry.path = childPath(folder.shown, child.name);
            entry.isFolder = child.listed->isFolder();
            entry.isRegular = child.listed->isRegular();
            entry.size = child.listed->size;
            entry.identity = child.listed->identity;
        } else {
            VELTO_TRY(looked, lookUp(childPath(folder.shown, child.name),
                                     [&](const std::string& path, util::Links links) {
                                         return open.stat(child.name, path, links);
                                     }));
            entry = std::move(looked);
        }
        std::unique_ptr<Folder> below;
        if (entry.isFolder && !entry.isLink) {
            below = std::make_unique<Folder>();
            below->shown = entry.path;
            below->onDisk = folder.onDisk / util::PathFromUtf8(child.name);
        }
        return Folder::Item{std::move(entry), std::move(below)};
    }

    // Read a whole folder ahead of the walk, on a worker.
    Status readAhead(Folder& folder, std::vector<Folder*>& found) const {
        if (util::InterruptRequested()) return Fail("interrupted");
        VELTO_TRY(open, util::OpenFolder::Open(util::PathInput(folder.onDisk, folder.shown)));
        VELTO_TRY(entries, sortedEntries(open));
        folder.items.reserve(entries.size());
        for (const util::FolderEntry& child : entries) {
            VELTO_TRY(made, itemFor(folder, open, child));
            if (!made) continue;
            if (made->below) found.push_back(made->below.get());
            folder.items.push_back(std::move(*made));
        }
        return {};
    }

    const NameFilter& m_wanted;
    const FileDetail m_detail;
    Folder m_root;
    // The folders below entries of folders read here, which no item holds;
    // like every folder, kept until the workers have ended.
    std::vector<std::unique_ptr<Folder>> m_kept;
    std::mutex m_mutex;
    std::condition_variable m_work;  // a folder was offered, or the walk ends
    std::condition_variable m_read;  // a folder was read ahead
    std::vector<Folder*> m_queue;
    bool m_stopping = false;
    std::vector<std::jthread> m_workers;  // last: they end before the rest goes
};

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

    return ParallelWalk(wanted, detail).run(root, visit);
}

}  // namespace velto::publish
