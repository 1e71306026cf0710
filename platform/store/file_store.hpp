#pragma once

// Stored files: <root>/<service id>/<relative path>. A file is written through
// a temporary file in its own folder, flushed to disk and renamed into place,
// so a reader sees either the old content or the new, never a torn file.
//
// Folders are made for an upload and removed again when they are left empty
// (an upload refused, a file deleted). Both go through the store under one
// lock: otherwise one upload's pruning could remove a folder another upload
// has just made and not yet put its temporary file in. Once that file is in,
// the folder is no longer empty and pruning leaves it alone.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::platform {

// Flushes of folder entries, shared by the uploads that need them at the same
// time: a rename is on disk once its folder has been flushed after it, so one
// fsync of a folder serves every file renamed into it before that fsync
// began. An upload of many files in parallel then costs one folder flush per
// batch, not one per file, and still answers no upload before its file is
// durable.
class FolderSyncs {
public:
    // Return once `folder` has been flushed after this call began.
    Status sync(const std::filesystem::path& folder);

private:
    struct Folder {
        std::uint64_t requested = 0;  // calls so far
        std::uint64_t done = 0;       // calls covered by a finished flush
        bool running = false;
        std::size_t waiting = 0;
    };
    std::mutex m_mutex;
    std::condition_variable m_flushed;
    std::map<std::filesystem::path, Folder> m_folders;
};

// A file being written; removed unless committed. FileStore::create makes one.
class AtomicFile {
public:
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    ~AtomicFile();

    // Append bytes.
    Status write(std::string_view bytes);
    // Flush to disk and rename over the target; the folder entry is flushed too.
    Status commit();

private:
    friend class FileStore;
    AtomicFile(std::filesystem::path target, std::filesystem::path temp, int fd, FolderSyncs& syncs)
        : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(fd), m_syncs(&syncs) {}

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    int m_fd;
    FolderSyncs* m_syncs;
    bool m_committed = false;
};

struct StoredFileInfo {
    std::string path;
    std::int64_t size = 0;
};

class FileStore {
public:
    explicit FileStore(std::filesystem::path root)
        : m_root(std::move(root)), m_syncs(std::make_unique<FolderSyncs>()) {}

    // The place of a stored file; the caller has checked the relative path.
    std::filesystem::path pathOf(std::string_view serviceId, std::string_view relative) const;
    // Open a temporary file beside `target` (a pathOf() place), creating the
    // folders it needs.
    Result<AtomicFile> create(const std::filesystem::path& target) const;
    // Remove a stored file and the folders it leaves empty; false when missing.
    Result<bool> remove(std::string_view serviceId, std::string_view relative) const;
    // Remove folders left empty below the service's folder, from `start` up.
    void pruneEmptyFolders(std::string_view serviceId, const std::filesystem::path& start) const;
    // A regular stored file's size, or nothing when there is none.
    std::optional<std::int64_t> sizeOf(std::string_view serviceId, std::string_view relative) const;
    // Every stored file of a service, by relative path in lexical order.
    std::vector<StoredFileInfo> list(std::string_view serviceId) const;
    // Remove the temporary files of uploads that never finished (the server
    // was killed mid-upload) and the folders made only for them; return how
    // many were removed. Run before serving, when no upload is under way.
    std::size_t sweepUnfinished() const;

private:
    std::filesystem::path m_root;
    // Held from making an upload's folders until its temporary file is in
    // them, and while pruning.
    mutable std::mutex m_folders;
    // Apart from the store, so that the files it made can outlive a move.
    std::unique_ptr<FolderSyncs> m_syncs;
};

}  // namespace velto::platform
