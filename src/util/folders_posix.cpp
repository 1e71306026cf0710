#include <cstdlib>

#include "util/folders.hpp"

namespace velto::util {

Result<std::filesystem::path> HomeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return Fail("$HOME is not defined");
    return std::filesystem::path(home);
}

}  // namespace velto::util
