#include <cstdlib>

#include "util/folders.hpp"

namespace velto::util {

Result<std::filesystem::path> HomeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return Fail("$HOME is not defined");
    return std::filesystem::path(home);
}

Result<std::filesystem::path> UserCacheFolder() {
    // A relative value is invalid by the folder convention and is ignored.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::filesystem::path(cache);
    VELTO_TRY(home, HomeFolder());
    return home / ".cache";
}

}  // namespace velto::util
