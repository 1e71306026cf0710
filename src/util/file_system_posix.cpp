/*
 * Answers questions about paths and makes small file changes through POSIX calls, turning each
 * failed call into an error built from the operation, the path and errno. Look-ups fill a stat
 * record that posix::toFileInfo converts, or that is tested directly for owner and mode. Listings
 * by path and through an open folder meet in readEntries, which owns the directory stream.
 * OpenFolder owns one descriptor from Open until it is destroyed or moved from, and its listings
 * and look-ups go through that descriptor.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "util/fd_posix.hpp"
#include "util/file_system.hpp"
#include "util/sys_error.hpp"

namespace velto::util {
namespace {

namespace fs = std::filesystem;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Result<FileInfo> StatPath(const PathInput& path, Links links) {
    struct stat st {};
    if (links == Links::DontFollow) {
        if (::lstat(path.c_str(), &st) != 0) return Fail(SysError("lstat", path.shown(), errno));
    } else if (::stat(path.c_str(), &st) != 0) {
        return Fail(SysError("stat", path.shown(), errno));
    }
    return posix::toFileInfo(st);
}

Result<FileIdentity> IdentifyFile(const PathInput& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail(SysError("stat", path.shown(), errno));
    // The dereference relies on toFileInfo setting the identity for whatever kind of file stat
    // found.
    return *posix::toFileInfo(st).identity;
}

Result<fs::path> ResolvePath(const PathInput& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must go back through
    // free; the returned fs::path holds its own copy.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return Fail(SysError("realpath", path.shown(), errno));
    return fs::path(resolved.get());
}

namespace {

// Takes ownership of `opened` and closes it on every return. A null stream is accepted, so callers
// can pass opendir's result straight in, but errno must still be the one that call left.
Result<std::vector<FolderEntry>> readEntries(DIR* opened, const PathInput& folder) {
    std::unique_ptr<DIR, DirCloser> dir(opened);
    if (!dir) return Fail(SysError("open", folder.shown(), errno));
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end;
        // without this reset an older error would turn a complete listing into a failure.
        errno = 0;
        const dirent* ent = ::readdir(dir.get());
        if (!ent) {
            if (errno != 0) return Fail(SysError("readdirent", folder.shown(), errno));
            return entries;
        }
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        // Links, devices and file systems that report DT_UNKNOWN all end up as Unknown, so the
        // caller has to look those up.
        EntryHint hint = ent->d_type == DT_DIR   ? EntryHint::Folder
                         : ent->d_type == DT_REG ? EntryHint::File
                                                 : EntryHint::Unknown;
        entries.push_back({ent->d_name, hint, std::nullopt});
    }
}

}  // namespace

Result<std::vector<FolderEntry>> ListFolderEntries(const PathInput& folder) {
    return readEntries(::opendir(folder.c_str()), folder);
}

Result<OpenFolder> OpenFolder::Open(const PathInput& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(SysError("open", folder.shown(), errno));
    return OpenFolder(folder, fd);
}

OpenFolder::OpenFolder(PathInput folder, int descriptor)
    : m_folder(std::move(folder)), m_descriptor(descriptor) {}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_descriptor(std::exchange(other.m_descriptor, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before it is overwritten, or it would leak; the
        // self-assignment test keeps this from closing the one being kept.
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_folder = std::move(other.m_folder);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

Result<std::vector<FolderEntry>> OpenFolder::entries() const {
    // A descriptor of its own, which the listing closes.
    int fd = ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(SysError("open", m_folder.shown(), errno));
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    // Opening "." afresh also gives each listing its own read position, so repeated calls start
    // from the first entry.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first because close may overwrite errno.
        int code = errno;
        ::close(fd);
        return Fail(SysError("open", m_folder.shown(), code));
    }
    return readEntries(dir, m_folder);
}

Result<FileInfo> OpenFolder::stat(const std::string& name, const std::string& path,
                                  Links links) const {
    struct stat st {};
    const bool follow = links == Links::Follow;
    // A relative `name` is looked up from the open descriptor, so `path` serves only for the error
    // text.
    if (::fstatat(m_descriptor, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(SysError(follow ? "stat" : "lstat", path, errno));
    return posix::toFileInfo(st);
}

Result<FileOwnership> OwnershipOf(const PathInput& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail(SysError("stat", path.shown(), errno));
    // Either write bit is enough: mode 0775 has the group bit 0020 and counts as writable by
    // others, 0755 does not.
    return FileOwnership{st.st_uid == ::geteuid(), (st.st_mode & (S_IWGRP | S_IWOTH)) != 0};
}

// Works from the first element down: "/a/b" tries "/", "/a", then "/a/b". Folders already there
// are passed over with their permissions unchanged; mode 0700 applies just to the ones created
// here.
Status MakePrivateFolders(const PathInput& path) {
    fs::path current;
    for (const auto& part : path) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return Fail(SysError("mkdir", current.string(), errno));
    }
    // EEXIST is also what mkdir gives for a plain file, so the finished path is checked to be a
    // folder, through links.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail(SysError("stat", path.shown(), errno));
    if (!S_ISDIR(st.st_mode)) return Fail(SysError("mkdir", path.shown(), ENOTDIR));
    return {};
}

Status SetPermissions(const PathInput& path, fs::perms permissions) {
    // The values of fs::perms are the POSIX mode bits, so the cast needs no translation.
    if (::chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0)
        return Fail(SysError("chmod", path.shown(), errno));
    return {};
}

Result<bool> IsOwnFolder(const PathInput& path) {
    struct stat st {};
    // lstat describes a link itself, so a link to a folder fails the S_ISDIR test and gives false.
    if (::lstat(path.c_str(), &st) != 0) return Fail(SysError("lstat", path.shown(), errno));
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

Status RemoveFile(const PathInput& path) {
    if (::unlink(path.c_str()) != 0) return Fail(SysError("remove", path.shown(), errno));
    return {};
}

Result<fs::path> FinalLinkTarget(const PathInput& path) {
    // As many links as the system itself follows before it calls it a loop.
    constexpr int kMaxLinks = 40;
    fs::path current = path;
    // One round more than kMaxLinks, so that after 40 links the path reached can still be looked
    // at and returned; a 41st link ends in ELOOP.
    for (int i = 0; i <= kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) return current;  // a link to a file yet to be made
            return Fail(SysError("readlink", current.string(), errno));
        }
        if (!S_ISLNK(st.st_mode)) return current;
        // The extra byte reveals truncation, as readlink cuts silently: for an 8-byte target the
        // buffer holds 9, and a result of 9 means the link has grown. That retry uses up a round
        // too.
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) return Fail(SysError("readlink", current.string(), errno));
        // The link changed between the two calls: look at it again.
        if (static_cast<std::size_t>(n) >= target.size()) continue;
        target.resize(static_cast<std::size_t>(n));
        fs::path next(target);
        // A link /a/b naming "c" leads to /a/c; "." and ".." in a target stay in the path for the
        // system to resolve.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return Fail(SysError("readlink", path.shown(), ELOOP));
}

Status WriteNewFile(const PathInput& path, std::string_view bytes) {
    // O_EXCL also refuses a symbolic link in the file's place.
    posix::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    // Returning here, before the unlink below, keeps a file that was already there from being
    // deleted.
    if (!fd.valid()) return Fail(SysError("open", path.shown(), errno));
    Status written = posix::writeAll(fd.get(), bytes, path.shown());
    // Closing is checked because some file systems report a failed write only then; a failure
    // removes the file like a failed write does.
    if (written) written = fd.close(path.shown());
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace velto::util
