#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::util {

// Whether a configured path must be refused because it could leave the project
// folder: it contains ".." anywhere (a text test, so "notes..md" is refused
// too), or it is absolute. The empty path is accepted. No file system access.
bool IsPathTraversingParent(std::string_view path);

// Whether `path` is absolute by the rules of the system the program runs on,
// or, on Windows, tied to a drive: a leading "/" on POSIX; on Windows a drive
// letter and its colon ("C:\docs", "C:/docs", "C:docs") or a leading
// separator of either kind (a network share "\\server\share", or "\docs").
bool IsAbsoluteOnHost(std::string_view path);

// Whether a backslash separates folders in the system's paths (Windows).
bool BackslashSeparates();

// A path the user configured or typed, as the program sends and stores it:
// with forward slashes where the system takes a backslash as a separator too
// (Windows), so that "api\openapi.yaml" typed there reaches the platform and
// velto.yaml as "api/openapi.yaml". Elsewhere a backslash is a byte of a name
// and the path is kept as it is.
std::string PortablePath(std::string_view path);

// Why Windows cannot open a file or folder named `name` (one element of a
// path) through an ordinary path, or none: it ends in a dot or a space
// (Windows drops those before it looks), or it is one of the device names
// Windows reserves in every folder (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also
// with an extension or trailing blanks: "nul.md" names the null device).
// The rule itself, on every system; UnopenableNameReason applies it where
// it holds.
std::optional<std::string> WindowsNameProblem(std::string_view name);

// WindowsNameProblem on Windows; none elsewhere, where such names open as
// any other.
std::optional<std::string> UnopenableNameReason(std::string_view name);

}  // namespace velto::util
