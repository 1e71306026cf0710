#pragma once

// Byte offsets in a text turned into the line and column a reader counts:
// lines end at LF, CR LF or a lone CR; columns count characters (a byte that
// is not UTF-8 counts as one), and a byte-order mark takes no column.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::check {

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

// A reader's message split into where and what: "line 3, column 7: bad
// indentation" gives line 3, column 7 and "bad indentation"; a message
// without that prefix is placed at line 1, column 1.
struct PlacedMessage {
    TextPosition position;
    std::string message;
};
PlacedMessage placeMessage(std::string_view text);

class LineIndex {
public:
    explicit LineIndex(std::string_view text);

    // Return the position of the byte at `offset` (1-based line and column).
    // Asking for offsets in increasing order costs no more than one pass
    // over the text, however long its lines.
    TextPosition at(std::size_t offset);
    // Return the byte offset of a 0-based line and a 0-based byte column, as
    // some readers report them.
    std::size_t offsetOf(std::size_t line, std::size_t byteColumn) const;

private:
    std::string_view m_text;
    std::vector<std::size_t> m_starts;  // the offset where each line starts
    std::size_t m_lastOffset = 0;       // the last offset asked for, and its position
    TextPosition m_last;
};

// The positions LineIndex gives, for offsets asked in increasing order,
// without a table of the lines: a page's links come in order, and a large
// page should cost no more than the pass over it. Asking for an earlier
// offset starts again from the top.
class ForwardPositions {
public:
    explicit ForwardPositions(std::string_view text);
    TextPosition at(std::size_t offset);

private:
    void restart();

    std::string_view m_text;
    bool m_hasCr = false;         // lone CRs end lines too: take the slow way
    std::size_t m_offset = 0;     // how far the text is read
    std::size_t m_lineStart = 0;  // where the line at m_offset starts
    TextPosition m_position;      // of m_offset
};

}  // namespace velto::check
