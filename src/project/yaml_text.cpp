// yaml-cpp's emitter wrote a lone carriage return plain (a reader folds it
// away) and replaced bytes after a control character with U+FFFD, so a text
// written by docs init could read back as another text. The rules here are
// deliberately plain: quote whenever in doubt, escape everything that a
// reader could fold, trim or refuse.

#include "project/yaml_text.hpp"

#include <fmt/format.h>

#include <vector>

#include "project/yaml_value.hpp"
#include "util/utf8.hpp"

namespace velto::project {
namespace {

// Characters YAML lets a file hold as they are, line breaks and tabs aside.
bool printable(char32_t c) {
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF && c != 0x2028 && c != 0x2029) ||
           (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || c >= 0x10000;
}

bool canBePlain(std::string_view s, const std::vector<char32_t>& chars) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
    // Indicators that would start another kind of node, and document markers.
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(s.front()) != std::string_view::npos)
        return false;
    if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos)
        return false;
    for (char32_t c : chars)
        if (!printable(c)) return false;
    return ResolvePlainScalar(s).is_string();
}

void appendEscaped(std::string& out, char32_t c, std::string_view bytes) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case 0x00:
            out += "\\0";
            return;
        case 0x07:
            out += "\\a";
            return;
        case 0x08:
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case 0x0B:
            out += "\\v";
            return;
        case 0x0C:
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        case 0x1B:
            out += "\\e";
            return;
        default:
            break;
    }
    if (c == ' ' || printable(c)) {
        out += bytes;
    } else if (c < 0x80) {
        out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else {
        // \u also for the short escapes of U+0085 and U+00A0: yaml-cpp
        // decodes those to a single raw byte, not to UTF-8.
        out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    }
}

}  // namespace

Result<std::string> SpellYamlText(std::string_view text) {
    std::vector<char32_t> chars;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        auto c = util::DecodeUtf8(text, i);
        if (!c) return Fail("not valid UTF-8");
        chars.push_back(c->code);
        starts.push_back(i);
        i += c->length;
    }
    if (canBePlain(text, chars)) return std::string(text);
    std::string out = "\"";
    for (std::size_t k = 0; k < chars.size(); ++k) {
        std::size_t end = k + 1 < chars.size() ? starts[k + 1] : text.size();
        appendEscaped(out, chars[k], text.substr(starts[k], end - starts[k]));
    }
    return out + "\"";
}

}  // namespace velto::project
