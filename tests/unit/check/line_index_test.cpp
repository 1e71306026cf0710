// Positions asked in order give what the table of lines gives, for every
// kind of line end, a byte-order mark and characters of several bytes.
#include <gtest/gtest.h>

#include <string>

#include "check/line_index.hpp"

namespace velto::check {
namespace {

TEST(ForwardPositions, AgreeWithLineIndexAtEveryOffset) {
    const std::string texts[] = {
        "",
        "one line",
        "a\nb\n\nc",
        "crlf\r\nlines\r\n\r\nend",
        "lone\rcr\r\rend\n",
        "\xEF\xBB\xBF# BOM\nCaf\xC3\xA9 [x](y)\n",
        "\xC3\xA9\n\x80\x80 bytes that are not UTF-8 \xFF\r\n\xE2\x82\xAC",
        // Line feeds alone take a quicker way: a stray continuation byte
        // that starts a line still counts as a character.
        "\x80\x80 no CR\n\x80x\n\xC3\xA9\xC3\xA9 \xE2\x82\xAC\n",
    };
    for (const std::string& text : texts) {
        LineIndex index(text);
        ForwardPositions forward(text);
        const std::size_t first = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        for (std::size_t offset = first; offset <= text.size(); ++offset) {
            const TextPosition want = index.at(offset);
            const TextPosition got = forward.at(offset);
            EXPECT_EQ(got.line, want.line) << text << " @" << offset;
            EXPECT_EQ(got.column, want.column) << text << " @" << offset;
        }
        // Skipping ahead, and asking again from the top.
        ForwardPositions jumps(text);
        for (std::size_t offset : {text.size(), first, text.size() / 2}) {
            EXPECT_EQ(jumps.at(offset).line, index.at(offset).line) << text << " @" << offset;
            EXPECT_EQ(jumps.at(offset).column, index.at(offset).column) << text << " @" << offset;
        }
    }
}

}  // namespace
}  // namespace velto::check
