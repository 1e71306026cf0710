#pragma once

// The one folder walk behind page collection and asset discovery, so both see
// the same files in the same order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.hpp"
#include "util/file_system.hpp"

namespace velto::publish {

// One entry the walk reports.
struct WalkEntry {
    std::string path;        // the root joined with the names below it
    bool isFolder = false;   // a real folder, or a symbolic link to one
    bool isLink = false;     // a symbolic link (a link to a folder is never entered)
    bool isRegular = false;  // a regular file, or a link to one
    std::int64_t size = 0;   // bytes; for a link to a file, the size of the file it names
    // The identity of the file (of what a link names), when the look-up gave it.
    std::optional<util::FileIdentity> identity;
};

// A visitor returns an error to end the walk with that error.
using WalkVisitor = std::function<Status(const WalkEntry&)>;
// A filter returns true for an entry its walk should pass over.
using WalkFilter = std::function<bool(const WalkEntry&)>;
// Returns whether a walk wants the file of this name (no folder part).
using NameFilter = std::function<bool(std::string_view name)>;

// Walk `root` in lexical order: the root first, then within each folder its
// entries sorted by name in byte order, each sub-folder walked completely when
// its turn comes. Entries and failures are named by the name `root` is shown
// by (PathInput::shown) joined with the names below it; the system is handed
// the paths below `root` itself. Symbolic links to folders are reported but
// not entered, so link loops cannot make the walk go round; a root that is a
// file is reported alone. Fail with the first failure to read a folder or to
// look an entry up (an entry that vanished during the walk, for one), with the
// visitor's error, or with "interrupted" once the user has asked the run to
// stop. A listed entry whose name the system cannot open (util::
// UnopenableNameReason: on Windows a name ending in a dot or a space, or a
// reserved device name), wanted or not, ends the walk with a user error
// "cannot open <path>: <why>" (isRefusedName).
//
// With `wanted`, a file that its folder's listing shows as a plain file and
// whose name `wanted` refuses is passed over unseen (neither looked up nor
// visited), and a real folder is visited without a look-up (its size and
// identity left empty): a large tree costs one look-up per wanted file. With
// FileDetail::ListingOnly as well, a wanted file that the listing shows as a
// plain file is visited as a regular file without a look-up either (its size
// and identity left empty), for a walk that needs neither.
enum class FileDetail { LookedUp, ListingOnly };
// Whether a walk's failure is its refusal of a name the system cannot open.
bool isRefusedName(const Error& err);

Status walkTree(const util::PathInput& root, const WalkVisitor& visit,
                const NameFilter& wanted = {}, FileDetail detail = FileDetail::LookedUp);

}  // namespace velto::publish
