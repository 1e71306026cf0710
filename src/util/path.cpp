#include "util/path.hpp"

namespace velto::util {

bool IsPathTraversingParent(std::string_view path) {
    if (path.find("..") != std::string_view::npos) return true;
    return path.starts_with('/');
}

}  // namespace velto::util
