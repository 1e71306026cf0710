#pragma once

// Paths and the program's text meet in UTF-8. The program keeps every name as
// UTF-8 text; a std::filesystem::path made from a narrow string would read it
// in the system's code page on Windows, so conversions go through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace velto::util {

// The path that UTF-8 `text` names.
std::filesystem::path PathFromUtf8(std::string_view text);
// The path's name as UTF-8 text.
std::string PathToUtf8(const std::filesystem::path& path);

// The path parameter of the file system calls: takes a path as it is, and
// the program's UTF-8 text through PathFromUtf8, so that no caller can hand
// a name to the system in the wrong encoding by passing a string.
class PathInput : public std::filesystem::path {
public:
    PathInput(const std::filesystem::path& path) : std::filesystem::path(path) {}
    PathInput(std::filesystem::path&& path) : std::filesystem::path(std::move(path)) {}
    PathInput(const std::string& utf8) : std::filesystem::path(PathFromUtf8(utf8)) {}
    PathInput(std::string_view utf8) : std::filesystem::path(PathFromUtf8(utf8)) {}
    PathInput(const char* utf8) : std::filesystem::path(PathFromUtf8(utf8)) {}
};

}  // namespace velto::util
