// A list request carries the validator of the list kept from the last
// answer; "not modified" gives back exactly the kept list, and a platform
// that never says so is answered in full as ever.

#include <gtest/gtest.h>

#include "wire_fixture.hpp"

namespace velto::test {
namespace {

constexpr std::string_view kPages =
    R"({"success":true,"pages":[{"filePath":"docs/a.md","title":"A","storageUrl":"u","hash":"h1","updatedAt":"2026-01-01T00:00:00Z"}]})";
constexpr std::string_view kAssets =
    R"({"success":true,"assets":[{"path":"i.png","hash":"h2","size":3,"storageUrl":"s","contentType":"image/png","updatedAt":1}]})";

TEST_F(WireTest, AnUnchangedListIsTheKeptOne) {
    api::KeptList pagesKept;
    api::KeptList assetsKept;
    server.respond({200, std::string(kPages), "application/json", {}, {{"ETag", "\"7.1\""}}});
    auto first = client.GetServicePages(kToken, "s", &pagesKept);
    ASSERT_TRUE(first) << errorText(first);
    EXPECT_FALSE(server.lastRequest().hasHeader("If-None-Match"));
    EXPECT_EQ(pagesKept, (api::KeptList{"\"7.1\"", std::string(kPages)}));

    server.respond({304, "", "application/json", {}, {{"ETag", "\"7.1\""}}});
    auto again = client.GetServicePages(kToken, "s", &pagesKept);
    ASSERT_TRUE(again) << errorText(again);
    EXPECT_EQ(server.lastRequest().header("If-None-Match"), "\"7.1\"");
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ((*again)[0].FilePath, "docs/a.md");
    EXPECT_EQ((*again)[0].Hash, "h1");
    EXPECT_EQ((*again)[0].UpdatedAt, (*first)[0].UpdatedAt);

    assetsKept = {"\"7.1\"", std::string(kAssets)};
    auto assets = client.GetServiceAssets(kToken, "s", &assetsKept);
    ASSERT_TRUE(assets) << errorText(assets);
    EXPECT_EQ(server.lastRequest().header("If-None-Match"), "\"7.1\"");
    ASSERT_EQ(assets->size(), 1u);
    EXPECT_EQ((*assets)[0].Hash, "h2");
}

// A stale validator is answered with the new list, which replaces the kept
// one; a platform without validators, or one that sends the list whatever it
// is asked, is read in full and nothing stale stays kept.
TEST_F(WireTest, AListSentInFullWinsOverTheKeptOne) {
    const std::string changed =
        R"({"success":true,"pages":[{"filePath":"docs/b.md","hash":"h9","updatedAt":2}]})";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        api::KeptList keptAfter;
    };
    const Case cases[] = {
        {"new validator", {{"ETag", "\"8.2\""}}, {"\"8.2\"", changed}},
        {"same validator, list sent all the same", {{"ETag", "\"7.1\""}}, {"\"7.1\"", changed}},
        {"no validator", {}, {}},
    };
    for (const Case& c : cases) {
        api::KeptList kept{"\"7.1\"", std::string(kPages)};
        server.respond({200, changed, "application/json", {}, c.headers});
        auto pages = client.GetServicePages(kToken, "s", &kept);
        ASSERT_TRUE(pages) << c.name << ": " << errorText(pages);
        ASSERT_EQ(pages->size(), 1u) << c.name;
        EXPECT_EQ((*pages)[0].FilePath, "docs/b.md") << c.name;
        EXPECT_EQ(kept, c.keptAfter) << c.name;
    }
}

// Without a kept list nothing is asked conditionally, and a 304 then is an
// answer like any other the client did not ask for.
TEST_F(WireTest, ANotModifiedNobodyAskedForFails) {
    server.respond({304, "", "application/json", {}, {{"ETag", "\"1.1\""}}});
    api::KeptList none;
    EXPECT_FALSE(client.GetServicePages(kToken, "s", &none));
    EXPECT_FALSE(server.lastRequest().hasHeader("If-None-Match"));
}

}  // namespace
}  // namespace velto::test
