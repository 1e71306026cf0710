#include "util/path.hpp"

namespace velto::util {

bool IsAbsoluteOnHost(std::string_view path) {
    return path.starts_with('/');
}

bool BackslashSeparates() {
    return false;
}

// Every name but "." and ".." opens as it is written.
std::optional<std::string> UnopenableNameReason(std::string_view) {
    return std::nullopt;
}

}  // namespace velto::util
