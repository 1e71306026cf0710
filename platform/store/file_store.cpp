/*
 * Writes, removes and lists files below a root folder, one subfolder per service. An upload runs
 * from FileStore::create through AtomicFile::write to commit, which flushes the data, renames the
 * file into place and has FolderSyncs flush the folder. An AtomicFile destroyed without a
 * completed rename deletes its temporary file. The prefix of temporary names ties the parts
 * together: list skips such files and sweepUnfinished removes them.
 */
#include "platform/store/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "util/fd_posix.hpp"
#include "util/sys_error.hpp"

namespace velto::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTempPrefix = ".velto-upload-";

Status syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(util::SysError("open", folder.string(), errno));
    util::posix::Fd closer{fd};
    if (::fsync(fd) != 0) return Fail(util::SysError("fsync", folder.string(), errno));
    return {};
}

}  // namespace

// Each call takes a number and returns once a flush covers it. Say A takes 1 and leads a flush
// that covers 1; B and C arrive meanwhile, take 2 and 3, and wait. When A is done, one of them
// leads a flush that covers 3, and the other returns without an fsync of its own.
Status FolderSyncs::sync(const fs::path& folder) {
    std::unique_lock lock(m_mutex);
    // The reference stays good while the mutex is released: map entries do not move, and an entry
    // is erased only when its waiting count reaches zero.
    Folder& state = m_folders[folder];
    const std::uint64_t mine = ++state.requested;
    ++state.waiting;
    Status result;
    while (state.done < mine) {
        if (state.running) {
            m_flushed.wait(lock);
            continue;
        }
        // Lead a flush: it covers every call made before it starts.
        state.running = true;
        const std::uint64_t covers = state.requested;
        // Released during the fsync so that later calls can take their numbers and be served
        // together by the next flush. `covers` is read before this, since a rename made after the
        // fsync began may not be included in it.
        lock.unlock();
        Status flushed = syncFolder(folder);
        lock.lock();
        state.running = false;
        // A failed flush covers nobody: the others try again themselves.
        if (flushed) state.done = covers;
        m_flushed.notify_all();
        if (!flushed) {
            result = std::move(flushed);
            break;
        }
    }
    if (--state.waiting == 0 && !state.running) m_folders.erase(folder);
    return result;
}

Result<AtomicFile> FileStore::create(const fs::path& target) const {
    std::lock_guard lock(m_folders);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Fail(util::SysError("mkdir", target.parent_path().string(), ec.value()));
    std::string temp = (target.parent_path() / (std::string(kTempPrefix) + "XXXXXX")).string();
    // mkostemp replaces the X characters in `temp` itself, so `temp` holds the real name from here
    // on. The file sits in the target's own folder, which keeps the later rename within one file
    // system.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(util::SysError("create", temp, errno));
    ::fchmod(fd, 0600);
    return AtomicFile(target, temp, fd, *m_syncs);
}

// The source is left with no descriptor and marked as committed, so its destructor neither closes
// the file nor deletes it.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_temp(std::move(other.m_temp)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_syncs(other.m_syncs),
      m_committed(std::exchange(other.m_committed, true)) {}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed) ::unlink(m_temp.c_str());
}

// write() may take only part of the bytes, so the loop goes on with the rest; a call interrupted
// by a signal is repeated.
Status AtomicFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(util::SysError("write", m_temp.string(), errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status AtomicFile::commit() {
    // The data must be on disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (::fsync(m_fd) != 0) return Fail(util::SysError("fsync", m_temp.string(), errno));
    // Cleared before the close, so the destructor does not close the descriptor again, even when
    // close reports an error.
    int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) return Fail(util::SysError("close", m_temp.string(), errno));
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return Fail(util::SysError("rename", m_target.string(), errno));
    // From here the new content is in place, so an error from the folder flush is returned with
    // the target already replaced.
    m_committed = true;
    return m_syncs->sync(m_target.parent_path());
}

// An absolute `relative` would discard the root, because operator/ on paths then keeps only the
// right side. CheckRelativePath refuses a leading slash.
fs::path FileStore::pathOf(std::string_view serviceId, std::string_view relative) const {
    return m_root / serviceId / relative;
}

Result<bool> FileStore::remove(std::string_view serviceId, std::string_view relative) const {
    fs::path file = pathOf(serviceId, relative);
    struct stat st {};
    // lstat does not follow symbolic links, so a link counts as missing, as a folder does.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::unlink(file.c_str()) != 0) return Fail(util::SysError("remove", file.string(), errno));
    pruneEmptyFolders(serviceId, file.parent_path());
    return true;
}

// Climbs from `start` and stops below the service's folder, which is kept: from <root>/s/a/b it
// tries b, then a. It locks m_folders itself, so a caller must not hold that mutex.
void FileStore::pruneEmptyFolders(std::string_view serviceId, const fs::path& start) const {
    fs::path top = m_root / serviceId;
    std::lock_guard lock(m_folders);
    for (fs::path dir = start; dir != top && dir.string().starts_with(top.string());
         dir = dir.parent_path()) {
        if (::rmdir(dir.c_str()) != 0) break;  // not empty, or gone: stop climbing
    }
}

std::optional<std::int64_t> FileStore::sizeOf(std::string_view serviceId,
                                              std::string_view relative) const {
    struct stat st {};
    fs::path file = pathOf(serviceId, relative);
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::vector<StoredFileInfo> FileStore::list(std::string_view serviceId) const {
    std::vector<StoredFileInfo> out;
    fs::path top = m_root / serviceId;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        auto name = it->path().filename().string();
        if (name.starts_with(kTempPrefix)) continue;  // an upload in progress
        out.push_back({fs::relative(it->path(), top, ec).generic_string(),
                       static_cast<std::int64_t>(it->file_size(ec))});
    }
    std::ranges::sort(out, {}, &StoredFileInfo::path);
    return out;
}

std::size_t FileStore::sweepUnfinished() const {
    // Collected first and deleted afterwards, because pruning removes folders that the iterator
    // might still be walking.
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(kTempPrefix) && it->is_regular_file(ec))
            leftovers.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const auto& file : leftovers) {
        if (::unlink(file.c_str()) != 0) continue;
        ++removed;
        // The service's folder is the first element below the root.
        auto relative = fs::relative(file, m_root, ec);
        if (!ec && !relative.empty())
            pruneEmptyFolders(relative.begin()->string(), file.parent_path());
    }
    return removed;
}

}  // namespace velto::platform
