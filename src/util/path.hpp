#pragma once

#include <filesystem>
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

}  // namespace velto::util
