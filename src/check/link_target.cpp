#include "check/link_target.hpp"

namespace velto::check {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "scheme:" as URLs begin: a letter, then letters, digits, "+", "-", ".".
bool hasScheme(std::string_view s) {
    if (s.empty() || !isAsciiLetter(s[0])) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') return true;
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

}  // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

LinkTarget parseLinkTarget(std::string_view destination) {
    LinkTarget target;
    if (hasScheme(destination) || destination.starts_with("//") || destination.starts_with("\\\\"))
        return target;
    const std::size_t hash = destination.find('#');
    if (hash != std::string_view::npos)
        target.fragment = percentDecode(destination.substr(hash + 1));
    std::string_view path = destination.substr(0, hash);
    path = path.substr(0, path.find('?'));
    target.kind = path.empty() ? LinkTarget::SamePage : LinkTarget::Local;
    target.path = percentDecode(path);
    return target;
}

}  // namespace velto::check
