// Rows written straight into a response body: the bytes must be the ones the
// document tree would give, whatever the texts hold.

#include <gtest/gtest.h>

#include <string>

#include "platform/store/records.hpp"

namespace velto::platform {
namespace {

TEST(RowJsonTest, PageRowsMatchTheTreesBytes) {
    const std::string texts[] = {
        "",
        "docs/guide/intro.md",
        "Title with \"quotes\" and \\ back\\slashes",
        "tab\there\nnew line\r\x01\x1f end",
        "del \x7f kept",
        "caf\xC3\xA9 \xE2\x9C\x85 \xF0\x9F\x93\x9A",  // UTF-8, up to four bytes
        "bad \xFF byte \xC3 cut",                     // not UTF-8: replaced
        "</script> & <b>",
    };
    // One writer for every row, as for a list: it keeps the last row's time.
    PageRowJson writer;
    const std::int64_t times[] = {1'765'000'000, 1'765'000'000, 0, 1'765'000'001};
    std::size_t n = 0;
    for (const auto& text : texts) {
        for (std::int64_t order :
             {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1234567890123}}) {
            PageRow row{text,  text,
                        order, "http://host/storage/" + text,
                        text,  times[n++ % std::size(times)]};
            std::string written;
            writer.append(written, row);
            EXPECT_EQ(written, ToJson(row).dump(-1, ' ', false, Json::error_handler_t::replace))
                << "text: " << text << ", order " << order;
        }
    }
}

// The plain-text check looks at eight bytes at a time: a byte that needs
// escaping is found wherever it stands in the word and in the tail.
TEST(RowJsonTest, EveryPositionOfAnEscapedByteIsSeen) {
    PageRowJson writer;
    for (char special : {'"', '\\', '\n', '\x1f', '\x7f', '\x80', '\xff'}) {
        for (std::size_t length = 1; length <= 19; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = special;
                PageRow row{text, "t", 0, "u", "h", 0};
                std::string written;
                writer.append(written, row);
                EXPECT_EQ(written, ToJson(row).dump(-1, ' ', false, Json::error_handler_t::replace))
                    << "byte " << int(static_cast<unsigned char>(special)) << " at " << at << " of "
                    << length;
            }
        }
    }
}

}  // namespace
}  // namespace velto::platform
