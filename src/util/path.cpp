#include "util/path.hpp"

namespace velto::util {

bool IsPathTraversingParent(std::string_view path) {
    if (path.find("..") != std::string_view::npos) return true;
    return IsAbsoluteOnHost(path);
}

}  // namespace velto::util
