#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api/decode.hpp"

namespace velto::api {
namespace {

Result<std::vector<PageRecord>> decodeOnce(const std::string& body) {
    std::optional<std::vector<PageRecord>> pages;
    auto envelope = DecodeBody(
        body, [&](json::Value root) { return json::ReadList(root, "pages", pages, &DecodePage); });
    if (!envelope) return std::unexpected(envelope.error());
    return pages.value_or(std::vector<PageRecord>{});
}

// Decode a body both as the transport hands it over (with room for the
// parser's padding, read in place) and without that room (copied first):
// the two must read the same.
Result<std::vector<PageRecord>> decodePages(std::string_view text) {
    std::string tight(text);
    tight.shrink_to_fit();
    std::string roomy;
    roomy.reserve(text.size() + json::Document::kPadding);
    roomy.assign(text);
    auto inPlace = decodeOnce(roomy);
    auto copied = decodeOnce(tight);
    EXPECT_EQ(inPlace.has_value(), copied.has_value());
    if (inPlace && copied) {
        EXPECT_EQ(inPlace->size(), copied->size());
        for (std::size_t i = 0; i < std::min(inPlace->size(), copied->size()); ++i)
            EXPECT_EQ((*inPlace)[i].FilePath, (*copied)[i].FilePath);
    } else if (!inPlace && !copied) {
        EXPECT_EQ(inPlace.error().text(), copied.error().text());
    }
    return inPlace;
}

TEST(JsonRead, KeysMatchExactlyFirstThenWithoutCase) {
    auto pages = decodePages(
        R"({"pages":[{"FILEPATH":"a.md","filepath":"b.md","filePath":"c.md","Title":"T"}]})");
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ((*pages)[0].FilePath, "c.md");
    EXPECT_EQ((*pages)[0].Title, "T");
}

TEST(JsonRead, NullsAndMissingKeysLeaveFieldsEmpty) {
    auto pages = decodePages(
        R"({"success":null,"pages":[null,{"filePath":null,"order":-1,"extra":{"x":[1]}}]})");
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].FilePath, "");
    EXPECT_EQ((*pages)[1].Order, -1);
    EXPECT_EQ((*pages)[1].UpdatedAt, Timestamp{});
}

TEST(JsonRead, RawTextFollowsNestingEscapesAndDuplicates) {
    // The second page's timestamp must be found behind strings holding
    // brackets and quotes, and duplicate keys resolve to the last one.
    auto pages = decodePages(R"({"pages":[
        {"title":"a \"}] [{", "updatedAt": 1},
        {"tit\u006ce":"b", "updatedAt":{ }, "updatedAt": { "seconds" : 0 }}
    ]})");
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().text(), R"(unable to parse timestamp from JSON: { "seconds" : 0 })");
}

TEST(JsonRead, RawTextsAreFoundPastElementsThatDidNotNeedThem) {
    // Only some elements need their raw text (a timestamp that is not plain
    // RFC 3339 text); the ones between are skipped over unread.
    const std::string elements = R"(
        {"updatedAt":"2026-01-02T03:04:05Z","title":"]},{\"x\":["},
        null ,
        {"x":[{"a":"}"},[]],"updatedAt":{}},
        {"updatedAt":"2026-01-02T03:04:05Z"},
        {"title":"[[", "updatedAt" : 7})";
    auto pages = decodePages(R"({"pages":[)" + elements + "]}");
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 5u);
    EXPECT_EQ((*pages)[0].Title, R"(]},{"x":[)");
    EXPECT_EQ((*pages)[2].UpdatedAt, Timestamp{});
    EXPECT_EQ((*pages)[4].UpdatedAt, (Timestamp{7, 0}));

    auto bad = decodePages(R"({"pages":[)" + elements + R"(, {"updatedAt":{ }}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "unable to parse timestamp from JSON: { }");
}

TEST(JsonRead, OddButValidBodiesReadAsBefore) {
    // Backslash runs before quotes (the raw-text scanner must pair them), a
    // byte-order mark, and numbers beyond 64 bits, which count as floating
    // point: still read where nobody asks for them, refused as an integer.
    auto pages = decodePages(
        "\xEF\xBB\xBF"
        R"({"big":18446744073709551616,"pages":[
        {"title":"a\\", "filePath":"x\\\"y", "updatedAt":{ "seconds":5 }},
        {"title":"\\\\\"]}", "updatedAt":{}, "order":-0}
    ]})");
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].Title, "a\\");
    EXPECT_EQ((*pages)[0].FilePath, "x\\\"y");
    EXPECT_EQ((*pages)[0].UpdatedAt, (Timestamp{5, 0}));
    EXPECT_EQ((*pages)[1].Title, "\\\\\"]}");
    EXPECT_EQ((*pages)[1].UpdatedAt, Timestamp{});
    EXPECT_EQ((*pages)[1].Order, 0);

    auto big = decodePages(R"({"pages":[{"order":18446744073709551616}]})");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), R"(cannot decode "order": expected integer, got number)");
}

TEST(JsonRead, WrongTypesFailTheDecoding) {
    const char* cases[] = {
        R"({"success":"true"})",
        R"({"error":5})",
        R"({"pages":{}})",
        R"({"pages":[{"order":1.5}]})",
        R"({"pages":[{"order":"1"}]})",
        R"({"pages":[5]})",
        R"([])",
        R"("text")",
    };
    for (const char* body : cases) EXPECT_FALSE(decodePages(body)) << body;
}

TEST(JsonRead, NotJsonIsAParseFailure) {
    for (const char* body : {"", "<html><body>Bad Gateway</body></html>", "{\"success\":true",
                             "{\"success\":true} trailing"}) {
        auto pages = decodePages(body);
        ASSERT_FALSE(pages) << body;
        EXPECT_TRUE(pages.error().text().starts_with("invalid JSON: ")) << pages.error().text();
    }
}

}  // namespace
}  // namespace velto::api
