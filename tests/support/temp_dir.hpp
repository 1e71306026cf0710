#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velto::test {

// A fresh temporary folder, removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Write a file below the folder (parents created) and return its path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    // Make a folder below the folder (parents created) and return its path.
    std::filesystem::path mkdir(std::string_view relative) const;
    // Read a file below the folder.
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path m_path;
};

// Read a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace velto::test
