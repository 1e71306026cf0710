#pragma once

// Path arithmetic on text alone, never touching the file system. Page and
// asset paths are compared as exact text with what the platform stores, so
// they must come out the same whatever the folders on disk look like.
// `anySeparator` makes a backslash count as a folder separator too (link
// targets written on Windows); results always use forward slashes.

#include <optional>
#include <string>
#include <string_view>

namespace velto::publish {

// Return the shortest equivalent path: "." elements dropped, "name/.." pairs
// cancelled, repeated separators collapsed; "." for an empty result.
std::string cleanPath(std::string_view path, bool anySeparator = false);
// Return the folder part of a path (everything before the last element),
// cleaned; "." when there is none.
std::string dirOf(std::string_view path, bool anySeparator = false);
// Return the last element of a path, ignoring trailing separators.
std::string baseOf(std::string_view path, bool anySeparator = false);
// Join two paths with a separator and clean the result; empty parts are left out.
std::string joinPaths(std::string_view a, std::string_view b, bool anySeparator = false);
// Return the relative path that leads from `base` to `target` lexically, or
// nothing when none exists (one absolute and one relative, or `base` climbing
// above where `target` could be reached from).
std::optional<std::string> relativePath(std::string_view base, std::string_view target,
                                        bool anySeparator = false);
// The same for paths already as cleanPath writes them, which are taken as
// they are.
std::optional<std::string> relativeOfCleanPaths(std::string_view base, std::string_view target);
// Whether a relative path needs no cleaning: not empty, and no empty, "."
// or ".." element (with `anySeparator`, no backslash either, which cleaning
// turns into a slash). False for some clean paths ("../a"), never true for
// one that cleanPath would change.
bool isCleanRelative(std::string_view path, bool anySeparator = false);
// Return the last element's extension: from its last "." on, empty when it has none.
std::string_view extensionOf(std::string_view path);
// Return the text with every backslash turned into a forward slash.
std::string toForwardSlashes(std::string_view path);

}  // namespace velto::publish
