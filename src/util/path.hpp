#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velto::util {

// Whether a configured path must be refused because it could leave the project
// folder: it contains ".." anywhere (a text test, so "notes..md" is refused
// too), or it is absolute. The empty path is accepted. No file system access.
bool IsPathTraversingParent(std::string_view path);

// Return a path as UTF-8 text (on Windows converted from its wide form; on
// other systems its bytes as they are).
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace velto::util
