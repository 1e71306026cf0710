/*
 * Checks the limit on how much a publish may delete, and the pairing of renamed files.
 * parseDeletionLimit turns text into a count or a percentage, and checkDeletions weighs the pages
 * and assets to delete against such a limit and the number the service holds. findMoves works
 * apart from them, on paths and content hashes alone. All three tests are tables of plain values,
 * with no files or service behind them.
 */
#include "publish/sync_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "publish/compare.hpp"

namespace velto::publish {
namespace {

TEST(DeletionLimit, ReadsACountOrAShareOfAtMostAHundredPercent) {
    struct Case {
        const char* text;
        std::optional<DeletionLimit> limit;  // none: refused
    };
    // The flag is true for a share, so 0 and 0% are read as different limits. Digits alone are not
    // enough: 1234567890 is refused as too large a count.
    const Case cases[] = {
        {"0", DeletionLimit{0, false}},
        {"25", DeletionLimit{25, false}},
        {"10%", DeletionLimit{10, true}},
        {"100%", DeletionLimit{100, true}},
        {"0%", DeletionLimit{0, true}},
        {"101%", std::nullopt},
        {"", std::nullopt},
        {"%", std::nullopt},
        {"-1", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"10%%", std::nullopt},
        {"1234567890", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = parseDeletionLimit(c.text);
        // Stops the test on a mismatch, because the lines below read the limit or the error
        // according to which one is there.
        ASSERT_EQ(read.has_value(), c.limit.has_value());
        if (read)
            EXPECT_EQ(*read, *c.limit);
        else
            EXPECT_EQ(read.error().text(), "must be a count such as 50 or a share such as 10%");
    }
}

TEST(CheckDeletions, RefusesMoreThanTheLimitAllowsAndNamesTheFirstPaths) {
    const std::vector<std::string> sevenPages = {"docs/a.md", "docs/b.md", "docs/c.md", "docs/d.md",
                                                 "docs/e.md", "docs/f.md", "docs/g.md"};
    struct Case {
        const char* name;
        DeletionLimit limit;
        // The pages and assets the service has now, which a share is taken of.
        std::uint64_t held;
        std::vector<std::string> pages;
        std::vector<std::string> assets;
        std::string error;  // empty: allowed
    };
    // Pages and assets count together, and reaching the limit is still allowed. A share is rounded
    // down: 50% of 5 is 2, so two deletions pass and three do not, and 10% of 8 is 0, so even one
    // would be refused. Of the eight paths in the long case five are named, which leaves
    // docs/f.md, docs/g.md and the image as the 3 more.
    const Case cases[] = {
        {"at the count", {2, false}, 10, {"docs/a.md"}, {"docs/img/x.png"}, ""},
        {"over the count, pages then assets",
         {1, false},
         10,
         {"docs/a.md"},
         {"docs/img/x.png"},
         "refusing to delete 2 of the service's 10 pages and assets: the deletion limit is 1; "
         "to delete: docs/a.md, docs/img/x.png; check docsFolder in velto.yaml and the files "
         "checked out, or raise --max-delete (config.maxDelete) if these deletions are meant"},
        {"a share rounds down", {50, true}, 5, {"docs/a.md", "docs/b.md"}, {}, ""},
        {"over a share",
         {50, true},
         5,
         {"docs/a.md", "docs/b.md", "docs/c.md"},
         {},
         "refusing to delete 3 of the service's 5 pages and assets: the deletion limit is 50% "
         "(2); to delete: docs/a.md, docs/b.md, docs/c.md; check docsFolder in velto.yaml and the "
         "files checked out, or raise --max-delete (config.maxDelete) if these deletions are "
         "meant"},
        {"a whole site, the first five shown",
         {10, true},
         8,
         sevenPages,
         {"docs/img/x.png"},
         "refusing to delete 8 of the service's 8 pages and assets: the deletion limit is 10% "
         "(0); to delete: docs/a.md, docs/b.md, docs/c.md, docs/d.md, docs/e.md and 3 more; "
         "check docsFolder in velto.yaml and the files checked out, or raise --max-delete "
         "(config.maxDelete) if these deletions are meant"},
        {"zero allows none but also nothing to delete", {0, false}, 3, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Status checked = checkDeletions(c.limit, c.held, c.pages, c.assets);
        EXPECT_EQ(checked ? "" : checked.error().text(), c.error);
    }
}

TEST(FindMoves, PairsEachNewFileWithOneGoneFileOfTheSameContent) {
    using Moves = std::vector<FileMove>;
    struct Case {
        const char* name;
        std::vector<PathHash> gone;
        std::vector<PathHash> added;
        Moves moves;
    };
    // Each file is used in one pair at most. With a.md and b.md gone and three added files of the
    // same hash, a.md takes c.md, b.md takes d.md, and e.md stays a new file. Two empty hashes are
    // equal as text but say nothing about content, so they must not pair.
    const Case cases[] = {
        {"a rename",
         {{"docs/usage.md", "h1"}},
         {{"docs/using.md", "h1"}},
         Moves{{"docs/usage.md", "docs/using.md"}}},
        {"other content is no move", {{"docs/usage.md", "h1"}}, {{"docs/using.md", "h2"}}, {}},
        {"two copies of one text pair in order",
         {{"a.md", "h"}, {"b.md", "h"}},
         {{"c.md", "h"}, {"d.md", "h"}, {"e.md", "h"}},
         Moves{{"a.md", "c.md"}, {"b.md", "d.md"}}},
        {"an unknown hash never pairs", {{"a.md", ""}}, {{"b.md", ""}}, {}},
        {"nothing gone", {}, {{"b.md", "h"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findMoves(c.gone, c.added), c.moves);
    }
}

}  // namespace
}  // namespace velto::publish
