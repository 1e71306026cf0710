// Rows written straight into a response body: the bytes must be the ones the
// document tree would give, whatever the texts hold.

#include <gtest/gtest.h>

#include <string>

#include "records.hpp"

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
    for (const auto& text : texts) {
        for (std::int64_t order :
             {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1234567890123}}) {
            PageRow row{text, text, order, "http://host/storage/" + text, text, 1'765'000'000};
            std::string written;
            AppendJson(written, row);
            EXPECT_EQ(written, ToJson(row).dump(-1, ' ', false, Json::error_handler_t::replace))
                << "text: " << text << ", order " << order;
        }
    }
}

}  // namespace
}  // namespace velto::platform
