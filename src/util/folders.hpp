#pragma once

// The folders the program finds through its environment.

#include <filesystem>

#include "errors/errors.hpp"

namespace velto::util {

// The user's home folder; fail with "$HOME is not defined" when the
// environment names none.
Result<std::filesystem::path> HomeFolder();

// The user's folder for caches, which may be deleted at any time: on POSIX
// systems $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; fail
// with "$HOME is not defined" when neither is there. On Windows the local
// application data folder (%LOCALAPPDATA%), else AppData\Local in the
// profile.
Result<std::filesystem::path> UserCacheFolder();

// The system's folder for temporary files; fail with the system's reason.
Result<std::filesystem::path> TempFolder();

}  // namespace velto::util
