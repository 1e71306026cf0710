#include "platform/reader/heading_ids.hpp"

namespace velto::platform::reader {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The bytes an id or a class may hold: anything but blanks, quotes, braces
// and the characters HTML gives a meaning to.
bool isNameByte(char c) {
    for (char bad : std::string_view(" \t\r\n{}#.\"'<>&`="))
        if (c == bad) return false;
    return true;
}

// One "#id", ".class" or "key=value" (the value maybe quoted) from `at`;
// false when the text there is none of them.
bool attribute(std::string_view block, std::size_t& at, std::string& id) {
    const char lead = block[at];
    if (lead == '#' || lead == '.') {
        const std::size_t from = ++at;
        while (at < block.size() && (isNameByte(block[at]) || (lead == '#' && block[at] == '.')))
            ++at;
        if (at == from) return false;
        if (lead == '#') id = std::string(block.substr(from, at - from));
        return true;
    }
    const std::size_t from = at;
    while (at < block.size() && isNameByte(block[at])) ++at;
    if (at == from || at >= block.size() || block[at] != '=') return false;
    ++at;
    if (at < block.size() && (block[at] == '"' || block[at] == '\'')) {
        const auto close = block.find(block[at], at + 1);
        if (close == std::string_view::npos) return false;
        at = close + 1;
        return true;
    }
    const std::size_t value = at;
    while (at < block.size() && isNameByte(block[at])) ++at;
    return at > value;
}

}  // namespace

std::optional<HeadingAttributes> FindHeadingAttributes(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;
    if (end == 0 || text[end - 1] != '}') return std::nullopt;
    const auto open = text.rfind('{', end - 1);
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view block = text.substr(open + 1, end - 1 - (open + 1));
    HeadingAttributes out;
    std::size_t at = block.starts_with(':') ? 1 : 0;
    bool any = false;
    for (;;) {
        while (at < block.size() && isBlank(block[at])) ++at;
        if (at == block.size()) break;
        if (any && !isBlank(block[at - 1])) return std::nullopt;
        if (!attribute(block, at, out.id)) return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    out.start = open;
    while (out.start > 0 && isBlank(text[out.start - 1])) --out.start;
    return out;
}

}  // namespace velto::platform::reader
