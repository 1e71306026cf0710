#include "util/path.hpp"

namespace velto::util {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// A drive letter with its colon (C:\docs, C:/docs, and C:docs, which counts
// from that drive's own current folder), or a leading separator: two name a
// network share, one the root of the current drive. Each leads away from the
// project folder as surely as a POSIX absolute path does.
bool IsAbsoluteOnHost(std::string_view path) {
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') return true;
    return !path.empty() && isSeparator(path[0]);
}

bool BackslashSeparates() {
    return true;
}

std::optional<std::string> UnopenableNameReason(std::string_view name) {
    return WindowsNameProblem(name);
}

}  // namespace velto::util
