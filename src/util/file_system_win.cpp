// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "util/file_system.hpp"
#include "util/path_text.hpp"
#include "util/sys_error.hpp"
#include "util/win.hpp"

namespace velto::util {
namespace {

namespace fs = std::filesystem;

std::chrono::system_clock::time_point fromFileTime(const FILETIME& ft) {
    // FILETIME counts 100 ns ticks since 1601-01-01.
    constexpr std::int64_t kEpochDifference = 116444736000000000LL;
    std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    auto sinceEpoch = std::chrono::nanoseconds((ticks - kEpochDifference) * 100);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

// FILETIME ticks (100 ns since 1601) as seconds and nanoseconds since 1970.
void splitTicks(std::int64_t ticks, std::int64_t& seconds, std::int64_t& nanoseconds) {
    constexpr std::int64_t kEpochDifference = 116444736000000000LL;
    const std::int64_t since = ticks - kEpochDifference;
    seconds = since / 10'000'000;
    nanoseconds = (since % 10'000'000) * 100;
    if (nanoseconds < 0) {
        --seconds;
        nanoseconds += 1'000'000'000;
    }
}

// The identity of the file open at `h`: the volume's serial number and the
// file's index on it, its size, and its write and change times (the change
// time moves on renames and attribute changes too, as a POSIX ctime does).
std::optional<FileIdentity> identityOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& st) {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    FileIdentity id;
    id.size = (static_cast<std::int64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
    splitTicks(basic.LastWriteTime.QuadPart, id.modifiedSeconds, id.modifiedNanoseconds);
    splitTicks(basic.ChangeTime.QuadPart, id.changedSeconds, id.changedNanoseconds);
    id.volume = st.dwVolumeSerialNumber;
    id.file = (static_cast<std::uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow;
    return id;
}

FileInfo infoOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written,
                bool link) {
    FileInfo info;
    if (link)
        info.kind = FileKind::Link;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = FileKind::Folder;
    else
        info.kind = FileKind::Regular;
    info.size = (static_cast<std::int64_t>(sizeHigh) << 32) | sizeLow;
    // What the C runtime reports: read-only files lack the write bits.
    info.permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? fs::perms(0444) : fs::perms(0666);
    if (info.isFolder()) info.permissions |= fs::perms(0111);
    info.modified = fromFileTime(written);
    return info;
}

// A handle for looking at `path` (a folder too), following a final link or
// not; no access rights beyond the file's attributes are asked for.
win::Handle openForLooking(const fs::path& path, bool follow) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return win::Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, flags, nullptr));
}

// Windows says "not found" for a path that runs through a file as if it
// were a folder; POSIX says "not a directory", and so do we, so that both
// builds word the failure alike.
int notFoundReason(const fs::path& path, DWORD code) {
    int err = win::ErrnoOf(code);
    if (err != ENOENT) return err;
    for (fs::path parent = path.parent_path(); !parent.empty() && parent != parent.root_path();
         parent = parent.parent_path()) {
        DWORD attributes = ::GetFileAttributesW(parent.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ENOENT : ENOTDIR;
    }
    return ENOENT;
}

}  // namespace

Result<FileInfo> StatPath(const PathInput& path, Links links) {
    const char* op = links == Links::DontFollow ? "lstat" : "stat";
    win::Handle h = openForLooking(path, links == Links::Follow);
    if (!h.valid()) return Fail(SysError(op, path.shown(), notFoundReason(path, ::GetLastError())));
    // A console, pipe or device opened by name is no file at all.
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
        FileInfo other;
        other.kind = FileKind::Other;
        return other;
    }
    BY_HANDLE_FILE_INFORMATION st{};
    if (!::GetFileInformationByHandle(h.get(), &st))
        return Fail(SysError(op, path.shown(), win::LastErrno()));
    bool link = false;
    if (links == Links::DontFollow && (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag))
            link = tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
                   tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
    }
    FileInfo info =
        infoOf(st.dwFileAttributes, st.nFileSizeHigh, st.nFileSizeLow, st.ftLastWriteTime, link);
    if (info.isRegular()) info.identity = identityOf(h.get(), st);
    return info;
}

Result<FileIdentity> IdentifyFile(const PathInput& path) {
    win::Handle h = openForLooking(path, true);
    if (!h.valid())
        return Fail(SysError("stat", path.shown(), notFoundReason(path, ::GetLastError())));
    BY_HANDLE_FILE_INFORMATION st{};
    if (!::GetFileInformationByHandle(h.get(), &st))
        return Fail(SysError("stat", path.shown(), win::LastErrno()));
    auto id = identityOf(h.get(), st);
    if (!id) return Fail(SysError("stat", path.shown(), win::LastErrno()));
    return *id;
}

Result<fs::path> ResolvePath(const PathInput& path) {
    win::Handle h = openForLooking(path, true);
    if (!h.valid()) return Fail(SysError("realpath", path.shown(), win::LastErrno()));
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(h.get(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
        if (n == 0) return Fail(SysError("realpath", path.shown(), win::LastErrno()));
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    // The call answers in the long form (\\?\C:\x, \\?\UNC\server\share\x);
    // the rest of the program compares with paths in the usual form.
    std::wstring_view text = buffer;
    if (text.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + std::wstring(text.substr(8)));
    if (text.starts_with(L"\\\\?\\")) text.remove_prefix(4);
    return fs::path(std::wstring(text));
}

namespace {

EntryHint hintOf(DWORD attributes) {
    // A reparse point (a link, among others) is told apart only by a look-up.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryHint::Unknown;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryHint::Folder : EntryHint::File;
}

FILETIME fileTimeOf(const LARGE_INTEGER& ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks.QuadPart & 0xffffffff);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks.QuadPart) >> 32);
    return ft;
}

// What the listing tells of one entry, in full: what StatPath would say of
// it, identity included, so that a walk over a large tree looks no file up.
// None for a reparse point, whose target only a look-up finds.
std::optional<FileInfo> listedInfo(const FILE_ID_BOTH_DIR_INFO& e, DWORD volume) {
    if (e.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(e.EndOfFile.QuadPart);
    FileInfo info =
        infoOf(e.FileAttributes, static_cast<DWORD>(size >> 32),
               static_cast<DWORD>(size & 0xffffffff), fileTimeOf(e.LastWriteTime), false);
    if (info.isRegular()) {
        FileIdentity& id = info.identity.emplace();
        id.size = e.EndOfFile.QuadPart;
        splitTicks(e.LastWriteTime.QuadPart, id.modifiedSeconds, id.modifiedNanoseconds);
        splitTicks(e.ChangeTime.QuadPart, id.changedSeconds, id.changedNanoseconds);
        id.volume = volume;
        id.file = static_cast<std::uint64_t>(e.FileId.QuadPart);
    }
    return info;
}

// The folder's entries with their sizes, times and file ids, read through
// one handle on the folder, a batch of entries per call; none when the
// folder cannot be read this way (a file system that does not give file ids
// in its listings, a path that is no folder), and the listing by name is
// left to say why.
std::optional<std::vector<FolderEntry>> listWithIdentities(const PathInput& folder) {
    win::Handle h(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION self{};
    if (!::GetFileInformationByHandle(h.get(), &self) ||
        !(self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // Entries are aligned to eight bytes within the buffer.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    std::vector<FolderEntry> names;
    for (bool first = true;; first = false) {
        if (!::GetFileInformationByHandleEx(
                h.get(), first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                buffer.data(), bytes)) {
            if (::GetLastError() == ERROR_NO_MORE_FILES) return names;
            return std::nullopt;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto& e = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            std::wstring_view name(e.FileName, e.FileNameLength / sizeof(WCHAR));
            if (name != L"." && name != L"..")
                names.push_back({win::Narrow(name), hintOf(e.FileAttributes),
                                 listedInfo(e, self.dwVolumeSerialNumber)});
            if (e.NextEntryOffset == 0) break;
            at += e.NextEntryOffset;
        }
    }
}

}  // namespace

Result<std::vector<FolderEntry>> ListFolderEntries(const PathInput& folder) {
    if (auto listed = listWithIdentities(folder)) return std::move(*listed);
    std::wstring pattern = folder.native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};  // an empty drive
        return Fail(SysError("open", folder.shown(), win::ErrnoOf(code)));
    }
    std::unique_ptr<void, decltype(&::FindClose)> closer(find, &::FindClose);
    std::vector<FolderEntry> names;
    for (;;) {
        std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back({win::Narrow(name), hintOf(entry.dwFileAttributes), std::nullopt});
        if (!::FindNextFileW(find, &entry)) {
            DWORD code = ::GetLastError();
            if (code == ERROR_NO_MORE_FILES) return names;
            return Fail(SysError("readdirent", folder.shown(), win::ErrnoOf(code)));
        }
    }
}

// Windows looks entries up by their whole path; the folder is only named,
// once it is known to be there, so that opening fails as it does elsewhere.
Result<OpenFolder> OpenFolder::Open(const PathInput& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Fail(SysError("open", folder.shown(), notFoundReason(folder, ::GetLastError())));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(SysError("open", folder.shown(), ENOTDIR));
    return OpenFolder(folder, -1);
}

OpenFolder::OpenFolder(PathInput folder, int descriptor)
    : m_folder(std::move(folder)), m_descriptor(descriptor) {}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept = default;
OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept = default;
OpenFolder::~OpenFolder() = default;

Result<std::vector<FolderEntry>> OpenFolder::entries() const {
    return ListFolderEntries(m_folder);
}

Result<FileInfo> OpenFolder::stat(const std::string& name, const std::string& path,
                                  Links links) const {
    return StatPath(PathInput(m_folder / PathFromUtf8(name), path), links);
}

Result<FileOwnership> OwnershipOf(const PathInput& path) {
    // See the header: below the user's profile, being there is being private.
    auto there = StatPath(path);
    if (!there) return Fail(std::move(there).error());
    return FileOwnership{true, false};
}

Status MakePrivateFolders(const PathInput& path) {
    // A new folder under the user's profile inherits the profile's access
    // list, which already keeps other users out.
    fs::path current;
    for (const auto& part : path) {
        current /= part;
        // "C:" and "C:\" name the drive, which cannot be created.
        if (current == current.root_path() || current == current.root_name()) continue;
        if (!::CreateDirectoryW(current.c_str(), nullptr)) {
            DWORD code = ::GetLastError();
            if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED)
                return Fail(SysError("mkdir", PathToUtf8(current), win::ErrnoOf(code)));
        }
    }
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Fail(SysError("mkdir", path.shown(), win::LastErrno()));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(SysError("mkdir", path.shown(), ENOTDIR));
    return {};
}

Status SetPermissions(const PathInput& path, fs::perms permissions) {
    // Windows keeps one permission bit of this kind: read-only. Who may read
    // a file is its access list's business (see TempFile::setPermissions).
    int mode =
        (permissions & fs::perms::owner_write) != fs::perms::none ? _S_IREAD | _S_IWRITE : _S_IREAD;
    if (::_wchmod(path.c_str(), mode) != 0) return Fail(SysError("chmod", path.shown(), errno));
    return {};
}

Result<bool> IsOwnFolder(const PathInput& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Fail(SysError("lstat", path.shown(), win::LastErrno()));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // The folder's owner against the user of this process's token.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = path.native();
    const DWORD rc =
        ::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return Fail(SysError("lstat", path.shown(), win::ErrnoOf(rc)));
    std::unique_ptr<void, decltype(&::LocalFree)> keep(descriptor, &::LocalFree);
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return Fail(SysError("lstat", path.shown(), win::LastErrno()));
    win::Handle tokenHandle(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size))
        return Fail(SysError("lstat", path.shown(), win::LastErrno()));
    return ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != FALSE;
}

Status RemoveFile(const PathInput& path) {
    if (!::DeleteFileW(path.c_str()))
        return Fail(SysError("remove", path.shown(), win::LastErrno()));
    return {};
}

Result<fs::path> FinalLinkTarget(const PathInput& path) {
    constexpr int kMaxLinks = 40;
    fs::path current = path;
    for (int i = 0; i <= kMaxLinks; ++i) {
        std::error_code ec;
        auto status = fs::symlink_status(current, ec);
        if (ec) {
            if (status.type() == fs::file_type::not_found) return current;
            return Fail(SysError("readlink", PathToUtf8(current), ec.value()));
        }
        if (!fs::is_symlink(status)) return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec) return Fail(SysError("readlink", PathToUtf8(current), ec.value()));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return Fail(SysError("readlink", path.shown(), ELOOP));
}

Status WriteNewFile(const PathInput& path, std::string_view bytes) {
    // CREATE_NEW also refuses a link in the file's place.
    win::Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string name = path.shown();
    if (!h.valid()) return Fail(SysError("open", name, win::LastErrno()));
    Status written;
    while (!bytes.empty() && written) {
        DWORD n = 0;
        auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(h.get(), bytes.data(), chunk, &n, nullptr))
            written = Fail(SysError("write", name, win::LastErrno()));
        bytes.remove_prefix(n);
    }
    if (written && !::CloseHandle(h.get()))
        written = Fail(SysError("close", name, win::LastErrno()));
    if (written) {
        // Already closed: keep the owner from closing it again.
        (void)h.release();
        return {};
    }
    h.reset();
    ::DeleteFileW(path.c_str());
    return written;
}

}  // namespace velto::util
