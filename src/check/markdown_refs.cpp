// Link reference definitions ("[label]: destination 'title'"), taken from
// the start of a paragraph before its inline text is read: a reference link
// may come before its definition, so every definition of the page is known
// before the first link is resolved.

#include <optional>

#include "check/markdown_internal.hpp"

namespace velto::check {
namespace {

bool isPunct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

class DefinitionReader {
public:
    explicit DefinitionReader(std::string_view s) : m_s(s) {}

    // One definition starting at `pos`: its label, destination and the
    // offset after its line, or nothing.
    std::optional<std::size_t> read(std::size_t pos, ReferenceMap& refs) const {
        std::size_t i = pos;
        for (int blanks = 0; blanks < 3 && at(i) == ' '; ++blanks) ++i;
        if (at(i) != '[') return std::nullopt;
        auto close = labelEnd(i);
        if (!close || at(*close + 1) != ':') return std::nullopt;
        const std::string label = normalizeLabel(m_s.substr(i + 1, *close - i - 1));
        if (label.empty()) return std::nullopt;
        i = skipSpaceAndOneLineEnd(*close + 2);
        std::size_t destStart = i;
        std::size_t destEnd = i;
        if (at(i) == '<') {
            destStart = i + 1;
            destEnd = m_s.find_first_of(">\n", destStart);
            if (destEnd == std::string_view::npos || m_s[destEnd] != '>') return std::nullopt;
            i = destEnd + 1;
        } else {
            int depth = 0;
            while (i < m_s.size() && static_cast<unsigned char>(m_s[i]) > 0x20) {
                if (m_s[i] == '\\' && isPunct(at(i + 1)))
                    ++i;
                else if (m_s[i] == '(')
                    ++depth;
                else if (m_s[i] == ')' && --depth < 0)
                    return std::nullopt;
                ++i;
            }
            destEnd = i;
            if (destEnd == destStart || depth != 0) return std::nullopt;
        }
        auto end = titledLineEnd(i);
        if (!end) end = lineEnd(i);
        if (!end) return std::nullopt;
        refs.try_emplace(label, decodeText(m_s.substr(destStart, destEnd - destStart)));
        return end;
    }

private:
    std::string_view m_s;

    char at(std::size_t i) const { return i < m_s.size() ? m_s[i] : '\0'; }

    std::size_t skipSpaceAndOneLineEnd(std::size_t i) const {
        while (at(i) == ' ' || at(i) == '\t') ++i;
        if (at(i) == '\n') ++i;
        while (at(i) == ' ' || at(i) == '\t') ++i;
        return i;
    }

    std::optional<std::size_t> labelEnd(std::size_t i) const {
        for (std::size_t k = i + 1; k < m_s.size() && k - i <= 1000; ++k) {
            if (m_s[k] == '\\' && isPunct(at(k + 1))) {
                ++k;
                continue;
            }
            if (m_s[k] == '[') return std::nullopt;
            if (m_s[k] == ']') return k;
        }
        return std::nullopt;
    }

    // Only blanks up to the end of the line: the offset after it.
    std::optional<std::size_t> lineEnd(std::size_t i) const {
        while (at(i) == ' ' || at(i) == '\t') ++i;
        if (i == m_s.size()) return i;
        if (m_s[i] == '\n') return i + 1;
        return std::nullopt;
    }

    // A title after the destination, then the end of the line.
    std::optional<std::size_t> titledLineEnd(std::size_t i) const {
        const std::size_t start = skipSpaceAndOneLineEnd(i);
        const char open = at(start);
        if (start == i || (open != '"' && open != '\'' && open != '(')) return std::nullopt;
        const char close = open == '(' ? ')' : open;
        for (std::size_t k = start + 1; k < m_s.size(); ++k) {
            if (m_s[k] == '\\' && isPunct(at(k + 1))) {
                ++k;
                continue;
            }
            if (m_s[k] == close) return lineEnd(k + 1);
            if (open == '(' && m_s[k] == '(') return std::nullopt;
        }
        return std::nullopt;
    }
};

}  // namespace

std::size_t takeReferenceDefinitions(std::string_view content, ReferenceMap& refs) {
    const DefinitionReader reader(content);
    std::size_t pos = 0;
    while (pos < content.size()) {
        auto next = reader.read(pos, refs);
        if (!next) break;
        pos = *next;
    }
    return pos;
}

}  // namespace velto::check
