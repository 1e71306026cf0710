#pragma once

// A folder of the program's own under the system's temporary folder, for
// files that live as long as one run: made under a fresh name, for its owner
// alone, and removed with everything in it when its owner goes.

#include <filesystem>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::util {

class ScratchFolder {
public:
    // Create "<temporary folder>/<prefix><random characters>"; fail with
    // "mkdir <folder>: <reason>".
    static Result<ScratchFolder> Create(std::string_view prefix);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Remove the folder and its content; what cannot be removed stays.
    ~ScratchFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

}  // namespace velto::util
