#pragma once

// A folder of the program's own under the system's temporary folder, for
// files that live as long as one run: made under a fresh name, for its owner
// alone, and removed with everything in it when its owner goes. A run that is
// killed cannot remove its folder, so each folder records the process that
// made it, and a later run removes the folders whose process has ended.

#include <filesystem>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::util {

class ScratchFolder {
public:
    // Create "<temporary folder>/<prefix><random characters>" holding the
    // file kOwnerFile, which names this process; fail with "mkdir <folder>:
    // <reason>", or the failure to write that file.
    static Result<ScratchFolder> Create(std::string_view prefix);

    // Remove the folders "<temporary folder>/<prefix>..." that runs of this
    // user left behind: those whose kOwnerFile names a process that no
    // longer exists. A folder of another user, one without a complete
    // owner record (it may be one that is being made) and a symbolic link
    // are left alone. Best effort: what cannot be removed now stays for a
    // later run.
    static void RemoveAbandoned(std::string_view prefix);

    // The file in each folder that names the process that made it: its id
    // in decimal and a line end, which tells a complete record from one
    // still being written.
    static constexpr const char* kOwnerFile = "owner.pid";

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
