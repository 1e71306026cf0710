// Link reference definitions ("[label]: destination 'title'"), taken from
// the start of a paragraph before its inline text is read: a reference link
// may come before its definition, so every definition of the page is known
// before the first link is resolved.

#include <algorithm>
#include <optional>

#include "markdown/scan_internal.hpp"

namespace velto::markdown {
// NUL falls in none of these ranges, so a backslash at the very end, where at() gives NUL, escapes
// nothing.
bool isAsciiPunct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// A second line end is left in place, so a blank line stops the skip: from 0, " \n\nx" gives 2.
// With nothing to skip the result equals `i`, which titledLineEnd relies on.
std::size_t skipSpaceAndOneLineEnd(std::string_view s, std::size_t i) {
    auto blank = [&](std::size_t k) { return k < s.size() && (s[k] == ' ' || s[k] == '\t'); };
    while (blank(i)) ++i;
    if (i < s.size() && s[i] == '\n') ++i;
    while (blank(i)) ++i;
    return i;
}

std::optional<std::size_t> labelEnd(std::string_view s, std::size_t open) {
    // With `open` at 0 the last index tried is 1000, which leaves 999 characters, at 1 to 999,
    // before the bracket.
    for (std::size_t k = open + 1; k < s.size() && k - open <= 1000; ++k) {
        if (s[k] == '\\' && k + 1 < s.size() && isAsciiPunct(s[k + 1])) {
            ++k;
            continue;
        }
        if (s[k] == '[') return std::nullopt;
        if (s[k] == ']') return k;
    }
    return std::nullopt;
}

std::optional<std::size_t> titleEnd(std::string_view s, std::size_t open) {
    if (open >= s.size() || (s[open] != '"' && s[open] != '\'' && s[open] != '('))
        return std::nullopt;
    const char close = s[open] == '(' ? ')' : s[open];
    for (std::size_t k = open + 1; k < s.size(); ++k) {
        if (s[k] == '\\' && k + 1 < s.size() && isAsciiPunct(s[k + 1])) {
            ++k;
            continue;
        }
        if (s[k] == close) return k + 1;
        if (s[open] == '(' && s[k] == '(') return std::nullopt;
    }
    return std::nullopt;
}

std::size_t pathEnd(std::string_view destination) {
    return std::min(destination.find_first_of("?#"), destination.size());
}

namespace {

class DefinitionReader {
public:
    explicit DefinitionReader(std::string_view s) : m_s(s) {}

    // One definition starting at `pos`: taken into `refs`, with the offset
    // after its line; nothing when there is none.
    std::optional<std::size_t> read(std::size_t pos, ReferenceMap& refs) const {
        std::size_t i = pos;
        for (int blanks = 0; blanks < 3 && at(i) == ' '; ++blanks) ++i;
        if (at(i) != '[') return std::nullopt;
        const std::size_t open = i;
        auto close = labelEnd(m_s, i);
        if (!close || at(*close + 1) != ':') return std::nullopt;
        const std::string label = normalizeLabel(m_s.substr(i + 1, *close - i - 1));
        if (label.empty()) return std::nullopt;
        i = skipSpaceAndOneLineEnd(m_s, *close + 2);
        std::size_t destStart = i;
        std::size_t destEnd = i;
        const bool angled = at(i) == '<';
        if (angled) {
            destStart = i + 1;
            destEnd = m_s.find_first_of(">\n", destStart);
            if (destEnd == std::string_view::npos || m_s[destEnd] != '>') return std::nullopt;
            i = destEnd + 1;
        } else {
            int depth = 0;
            // The cast keeps UTF-8 bytes above 0x7F from turning negative where char is signed and
            // ending the destination early. Blanks and control characters up to 0x20 do end it.
            while (i < m_s.size() && static_cast<unsigned char>(m_s[i]) > 0x20) {
                // Escaped parentheses stay out of the count. Unescaped ones must balance: "a(b)c)"
                // takes the depth to 1, 0 and then -1, which refuses the definition.
                if (m_s[i] == '\\' && isAsciiPunct(at(i + 1)))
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
        Definition definition;
        // The title is tried first, as it may stand on the next line. When other text follows it
        // there, the definition can still end right after the destination, and the title's line
        // stays paragraph text.
        auto end = titledLineEnd(i, definition);
        if (!end) {
            // titledLineEnd fills in the title before it checks the rest of the line, so a failed
            // try must be wiped.
            definition = Definition{};
            end = lineEnd(i);
        }
        if (!end) return std::nullopt;
        std::size_t last = *end;
        // The span leaves out the line end and trailing blanks, but `end` keeps them, so the next
        // read starts on the next line.
        if (last > open && m_s[last - 1] == '\n') --last;
        while (last > open && (m_s[last - 1] == ' ' || m_s[last - 1] == '\t')) --last;
        definition.label = label;
        definition.span = {open, last};
        definition.destination = {destStart, destEnd};
        const std::string_view raw = m_s.substr(destStart, destEnd - destStart);
        definition.path = {destStart, destStart + pathEnd(raw)};
        definition.angled = angled;
        definition.target = decodeText(raw);
        // The index must be taken before the push below. A repeated label keeps its first index in
        // byLabel, and the later definition is still stored, with `used` false.
        definition.used = refs.byLabel.try_emplace(label, refs.definitions.size()).second;
        refs.definitions.push_back(std::move(definition));
        return end;
    }

private:
    std::string_view m_s;

    char at(std::size_t i) const { return i < m_s.size() ? m_s[i] : '\0'; }

    // Only blanks up to the end of the line: the offset after it.
    std::optional<std::size_t> lineEnd(std::size_t i) const {
        while (at(i) == ' ' || at(i) == '\t') ++i;
        // at() stops the loop at the end of the text too, so this test must come before m_s is
        // indexed.
        if (i == m_s.size()) return i;
        if (m_s[i] == '\n') return i + 1;
        return std::nullopt;
    }

    // A title after the destination, then the end of the line.
    std::optional<std::size_t> titledLineEnd(std::size_t i, Definition& definition) const {
        const std::size_t start = skipSpaceAndOneLineEnd(m_s, i);
        if (start == i) return std::nullopt;
        auto end = titleEnd(m_s, start);
        if (!end) return std::nullopt;
        definition.title = {start, *end};
        definition.titleText = decodeText(m_s.substr(start + 1, *end - start - 2));
        return lineEnd(*end);
    }
};

}  // namespace

std::size_t takeReferenceDefinitions(std::string_view content, ReferenceMap& refs) {
    const DefinitionReader reader(content);
    std::size_t pos = 0;
    // A read that succeeds has passed at least a bracket, so `pos` grows. One that fails leaves
    // `refs` as it was, and the text from `pos` on is left to the caller.
    while (pos < content.size()) {
        auto next = reader.read(pos, refs);
        if (!next) break;
        pos = *next;
    }
    return pos;
}

}  // namespace velto::markdown
