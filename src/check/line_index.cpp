/*
 * Turns byte offsets into 1-based lines and columns in two ways that follow the same counting
 * rules. LineIndex builds a table of line starts once and finds the line by binary search;
 * ForwardPositions keeps only its current place and walks on from there. Both hold a view, so the
 * text must outlive them, and both remember the last position, so asking for one changes their
 * state.
 */
#include "check/line_index.hpp"

#include <re2/re2.h>

#include <algorithm>

namespace velto::check {

PlacedMessage placeMessage(std::string_view text) {
    static const RE2 re(R"(line (\d+), column (\d+): )");
    re2::StringPiece input(text.data(), text.size());
    std::size_t line = 0;
    std::size_t column = 0;
    // The match must begin at the front of the text, and it moves input past the prefix. A zero,
    // or a number too large for size_t, lands in the fallback, which keeps the whole text.
    if (RE2::Consume(&input, re, &line, &column) && line > 0 && column > 0)
        return {{line, column}, std::string(input.data(), input.size())};
    return {{1, 1}, std::string(text)};
}

LineIndex::LineIndex(std::string_view text) : m_text(text) {
    m_starts.push_back(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Step onto the LF of a CR LF so that the pair gives one start: "a\r\nb" has starts 0 and
        // 3.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\n' || text[i] == '\r') m_starts.push_back(i + 1);
    }
}

TextPosition LineIndex::at(std::size_t offset) {
    offset = std::min(offset, m_text.size());
    auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    const std::size_t line = static_cast<std::size_t>(after - m_starts.begin());
    std::size_t start = m_starts[line - 1];
    std::size_t column = 1;
    // Resume from the last offset when it lies on this line and not past the new one; otherwise a
    // long line would be counted from its start on every call.
    if (m_last.line == line && m_lastOffset <= offset && m_lastOffset > start) {
        start = m_lastOffset;
        column = m_last.column;
    }
    m_lastOffset = offset;
    for (std::size_t i = start; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(m_text[i]);
        // Continuation bytes belong to the character before them.
        if ((byte & 0xC0) != 0x80 || i == m_starts[line - 1]) ++column;
    }
    m_last = {line, column};
    return m_last;
}

std::size_t LineIndex::offsetOf(std::size_t line, std::size_t byteColumn) const {
    if (line >= m_starts.size()) return m_text.size();
    return std::min(m_starts[line] + byteColumn, m_text.size());
}

ForwardPositions::ForwardPositions(std::string_view text)
    : m_text(text), m_hasCr(text.find('\r') != std::string_view::npos) {
    restart();
}

void ForwardPositions::restart() {
    m_offset = m_lineStart = m_text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    m_position = {1, 1};
}

TextPosition ForwardPositions::at(std::size_t offset) {
    offset = std::min(offset, m_text.size());
    if (offset < m_offset) restart();
    if (offset < m_offset) return m_position;  // inside the byte-order mark
    if (!m_hasCr) {
        // Line feeds alone end lines: count them in one sweep and read
        // columns from the last one only.
        const std::string_view between = m_text.substr(m_offset, offset - m_offset);
        if (const std::size_t last = between.rfind('\n'); last != std::string_view::npos) {
            m_position.line += static_cast<std::size_t>(std::count(
                between.begin(), between.begin() + static_cast<std::ptrdiff_t>(last) + 1, '\n'));
            m_position.column = 1;
            m_offset = m_lineStart = m_offset + last + 1;
        }
        // The rest lies on one line: count the bytes that start a
        // character, in a loop the compiler can widen (a line's first byte
        // counts whatever it is).
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data());
        std::size_t i = m_offset;
        if (i == m_lineStart && i < offset) {
            ++m_position.column;
            ++i;
        }
        std::size_t starts = 0;
        for (; i < offset; ++i) starts += (bytes[i] & 0xC0) != 0x80 ? 1 : 0;
        m_position.column += starts;
        m_offset = offset;
        return m_position;
    }
    for (std::size_t i = m_offset; i < offset; ++i) {
        const char c = m_text[i];
        // A CR before an LF ends nothing, even when offset falls between the two: it counts as a
        // character, and the LF then ends the line.
        if (c == '\n' || (c == '\r' && !(i + 1 < m_text.size() && m_text[i + 1] == '\n'))) {
            ++m_position.line;
            m_position.column = 1;
            m_lineStart = i + 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes belong to the character before them.
        if ((byte & 0xC0) != 0x80 || i == m_lineStart) ++m_position.column;
    }
    m_offset = offset;
    return m_position;
}

}  // namespace velto::check
