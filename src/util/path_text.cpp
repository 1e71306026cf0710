#include "util/path_text.hpp"

namespace velto::util {

// Through char8_t, the one narrow form the standard library reads and writes
// as UTF-8 on every system.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velto::util
