#pragma once

// Paths and the program's text meet in UTF-8. The program keeps every name as
// UTF-8 text; a std::filesystem::path made from a narrow string would read it
// in the system's code page on Windows, so conversions go through these two.

#include <filesystem>
#include <optional>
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
//
// It also carries the name that the calls' error texts give the path: the
// text it was made from, or the path's own name. A project's file is opened
// through the project's root but named as the user wrote it, so a caller may
// give the two apart: PathInput(root / "docs/a.md", "docs/a.md").
class PathInput : public std::filesystem::path {
public:
    PathInput(const std::filesystem::path& path) : std::filesystem::path(path) {}
    PathInput(std::filesystem::path&& path) : std::filesystem::path(std::move(path)) {}
    PathInput(const std::string& utf8) : std::filesystem::path(PathFromUtf8(utf8)), m_shown(utf8) {}
    PathInput(std::string_view utf8)
        : std::filesystem::path(PathFromUtf8(utf8)), m_shown(std::string(utf8)) {}
    PathInput(const char* utf8) : std::filesystem::path(PathFromUtf8(utf8)), m_shown(utf8) {}
    // The path `onDisk`, named `shown` (UTF-8) in error texts.
    PathInput(std::filesystem::path onDisk, std::string shown)
        : std::filesystem::path(std::move(onDisk)), m_shown(std::move(shown)) {}

    // The name error texts give the path, as UTF-8 text.
    std::string shown() const { return m_shown ? *m_shown : PathToUtf8(*this); }

private:
    std::optional<std::string> m_shown;
};

}  // namespace velto::util
