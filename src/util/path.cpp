#include "util/path.hpp"

namespace velto::util {

bool IsPathTraversingParent(std::string_view path) {
    if (path.find("..") != std::string_view::npos) return true;
    return path.starts_with('/');
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velto::util
