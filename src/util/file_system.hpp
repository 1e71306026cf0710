#pragma once

// Facts about the files and folders the program works on, and the few file
// operations it makes besides reading (input_file.hpp) and temporary files
// (temp_file.hpp). Failures are system errors worded "op path: reason" that
// carry the system's error number, so callers can tell "nothing there" from
// a real failure without looking at error numbers themselves.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "util/path_text.hpp"

namespace velto::util {

enum class FileKind {
    Regular,
    Folder,
    Link,   // only when the look-up did not follow links
    Other,  // a named pipe, socket or device
};

// What tells one version of a file from another without reading it: a
// write changes the modification time or the size, and replacing, renaming
// over or touching the file back changes the change time or the file id.
// Times are whole seconds and nanoseconds since the Unix epoch.
struct FileIdentity {
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;  // the last change of content or status
    std::int64_t changedNanoseconds = 0;
    std::uint64_t volume = 0;  // the device or volume that holds the file
    std::uint64_t file = 0;    // the file's number on that volume (inode)

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileInfo {
    FileKind kind = FileKind::Other;
    std::int64_t size = 0;  // bytes; meaningful for regular files and links
    std::filesystem::perms permissions = std::filesystem::perms::none;
    std::chrono::system_clock::time_point modified{};  // last change of the content
    // The identity of what was looked up, where the system gives it with the
    // look-up itself; otherwise none (IdentifyFile asks for it).
    std::optional<FileIdentity> identity;

    bool isRegular() const { return kind == FileKind::Regular; }
    bool isFolder() const { return kind == FileKind::Folder; }
    bool isLink() const { return kind == FileKind::Link; }
};

enum class Links { Follow, DontFollow };

// Look `path` up, through a final symbolic link unless told not to; fail
// with "stat <path>: <reason>" ("lstat ..." when not following), also when
// nothing is there.
Result<FileInfo> StatPath(const PathInput& path, Links links = Links::Follow);

// Look `path` up through links and return the identity of the file it names;
// fail with "stat <path>: <reason>".
Result<FileIdentity> IdentifyFile(const PathInput& path);

// Look `path` up through links; return none when nothing is there, and fail
// with "stat <path>: <reason>" on any other failure.
Result<std::optional<FileInfo>> StatIfPresent(const PathInput& path);

// Return the absolute path that `path` names once every symbolic link in it
// is followed and every "." and ".." is gone; fail with "realpath <path>:
// <reason>" (IsNotFound tells a path, or a link, that leads nowhere).
Result<std::filesystem::path> ResolvePath(const PathInput& path);

// Whether a resolved path is `folder` itself or lies below it; both must be
// resolved (ResolvePath), so the test is on whole path elements alone.
bool IsWithinFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

// Whether an error, or its cause, says that nothing is at a path.
bool IsNotFound(const Error& err);
// Whether an error, or its cause, says that something is already at a path.
bool IsAlreadyThere(const Error& err);

// Return the names in a folder, without "." and "..", in the system's order;
// fail with "open <folder>: <reason>" or "readdirent <folder>: <reason>".
Result<std::vector<std::string>> ListFolder(const PathInput& folder);

// What a folder listing itself tells of an entry, without a look-up: a real
// folder, a plain file, or (a link, a device, a system that does not say)
// nothing.
enum class EntryHint { Unknown, Folder, File };
struct FolderEntry {
    std::string name;
    EntryHint hint = EntryHint::Unknown;
    // What StatPath would give for the entry, where the system's listing
    // tells it all (Windows lists size, times and file id with each name);
    // none for a link, and for every entry where the listing gives names
    // and kinds alone (POSIX).
    std::optional<FileInfo> listed;
};
// ListFolder with each name's hint.
Result<std::vector<FolderEntry>> ListFolderEntries(const PathInput& folder);

// A folder held open so that its entries are listed and looked up through it:
// a look-up by name alone spares the system the walk down the whole path,
// which is most of the cost of looking at every file of a large tree.
class OpenFolder {
public:
    // Fail as ListFolder does: "open <folder>: <reason>".
    static Result<OpenFolder> Open(const PathInput& folder);
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    // What ListFolderEntries gives for the folder.
    Result<std::vector<FolderEntry>> entries() const;
    // What StatPath gives for the entry `name` of the folder, its failures
    // naming `path` (the folder's shown name joined with `name`).
    Result<FileInfo> stat(const std::string& name, const std::string& path,
                          Links links = Links::Follow) const;

private:
    OpenFolder(PathInput folder, int descriptor);

    PathInput m_folder;
    int m_descriptor = -1;  // the folder's descriptor where the system has them
};

// Who besides the user can change a file or folder.
struct FileOwnership {
    bool ownedByUser = false;       // the user the program runs as owns it
    bool writableByOthers = false;  // its group or everyone may write it
    // Only the user (and the system's administrator) can change it.
    bool privateToUser() const { return ownedByUser && !writableByOthers; }
};

// Look `path` up through links and tell who can change what it names; fail
// with "stat <path>: <reason>" (IsNotFound tells that nothing is there).
// On Windows every path counts as the user's own and private once it is
// there: the program asks only about folders in the user's own profile, whose
// access list, inherited by all below it, admits the user, the system and
// administrators alone, and files there carry no owner and mode bits to weigh.
Result<FileOwnership> OwnershipOf(const PathInput& path);

// Create each missing folder of `path`, for its owner alone; fail with
// "mkdir <folder>: <reason>", also when `path` names something that is not a
// folder.
Status MakePrivateFolders(const PathInput& path);

// Set the permission bits of `path` (through a final link); fail with
// "chmod <path>: <reason>".
Status SetPermissions(const PathInput& path, std::filesystem::perms permissions);

// Whether `path` is a folder itself (not a link to one) that belongs to the
// user this program runs as; fail with "lstat <path>: <reason>".
Result<bool> IsOwnFolder(const PathInput& path);

// Remove a file (a link itself, not its target); fail with
// "remove <path>: <reason>".
Status RemoveFile(const PathInput& path);

// Follow `path` through symbolic links to the path they finally name, which
// need not exist yet; `path` itself when it is no link. A relative link
// target counts from the link's folder. Fail with "readlink <path>: <reason>"
// (a loop of links gives "too many levels of symbolic links").
Result<std::filesystem::path> FinalLinkTarget(const PathInput& path);

// Create a file that must not exist yet (a symbolic link in its place counts
// as existing, so nothing is written through one) and write all bytes. A file
// this call created is removed again when writing fails. Fail with
// "open <path>: <reason>" (IsAlreadyThere tells the refusal), "write ..." or
// "close ...".
Status WriteNewFile(const PathInput& path, std::string_view bytes);

}  // namespace velto::util
