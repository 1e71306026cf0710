#pragma once

#include <string_view>

namespace velto::util {

// Whether a configured path must be refused because it could leave the project
// folder: it contains ".." anywhere (a text test, so "notes..md" is refused
// too), or it is absolute. The empty path is accepted. No file system access.
bool IsPathTraversingParent(std::string_view path);

}  // namespace velto::util
