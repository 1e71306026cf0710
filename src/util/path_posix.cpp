#include "util/path.hpp"

namespace velto::util {

bool IsAbsoluteOnHost(std::string_view path) {
    return path.starts_with('/');
}

bool BackslashSeparates() {
    return false;
}

}  // namespace velto::util
