/*
 * Runs the edits that login, switch and logout make to a token store, all in memory on a Config
 * passed by reference, and the table rows built from such a store. The cases that need a Config
 * get it from store(), which stamps its entries and LastUsed with kEarlier. Calls that take a time
 * get kNow, so comparing Created or LastUsed with the two constants tells whether a call touched
 * that field. Where a call must fail, the tests also check that the store still holds what it held
 * before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/store.hpp"

namespace velto::auth {
namespace {

using config::Config;

// Both constants are dereferenced without a check while the program starts up, so an edit here
// must keep each literal valid RFC 3339.
const util::Time kEarlier = *util::ParseRFC3339("2024-01-02T03:04:05+02:00");
const util::Time kNow = *util::ParseRFC3339("2025-07-11T23:30:00-05:00");

// Takes names and current as they come: names may repeat, and current may match no entry, which is
// how the tests build a hand-edited or stale store.
Config store(std::vector<std::string> names, std::string current) {
    Config c;
    for (auto& n : names) c.Tokens.push_back({n, "velto_old_" + n, "Old Org", "org-old", kEarlier});
    c.Current = std::move(current);
    c.LastUsed = kEarlier;
    return c;
}

std::vector<std::string> names(const Config& c) {
    return TokenNames(c);
}

TEST(CheckTokenForm, PrefixAndLength) {
    EXPECT_TRUE(CheckTokenForm("velto_0123456789abcd"));  // 20 characters
    // "velto_0123456789abc" has 19 characters, one too few. The last two have 22 and so fail on
    // the prefix alone, the first of them only by letter case.
    for (const char* bad : {"", "velto", "velto_", "velto_0123456789abc", "VELTO_0123456789abcdef",
                            "token_0123456789abcdef"}) {
        auto r = CheckTokenForm(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().isUserError()) << bad;
    }
}

TEST(ApplyLogin, AppendsNewEntryAndMakesItCurrent) {
    Config c = store({"A"}, "A");
    const auto& entry = ApplyLogin(c, "work", "velto_new_token_0123456",
                                   api::OrganizationInfo{"org-9", "Nine"}, kNow);
    EXPECT_EQ(names(c), (std::vector<std::string>{"A", "work"}));
    // The returned reference must point into the vector and not at a copy. It is last read before
    // the next ApplyLogin, whose append may reallocate Tokens and leave it dangling.
    EXPECT_EQ(&entry, &c.Tokens[1]);
    EXPECT_EQ(entry.Token, "velto_new_token_0123456");
    EXPECT_EQ(entry.Organization, "Nine");
    EXPECT_EQ(entry.OrganizationID, "org-9");
    EXPECT_EQ(entry.Created, kNow);
    EXPECT_EQ(c.Current, "work");
    EXPECT_EQ(c.LastUsed, kNow);

    // A new entry without an organization has no earlier one to keep, so the name falls back to
    // "Unknown" and the ID stays empty.
    ApplyLogin(c, "Work", "velto_other_token_01234", std::nullopt, kNow);
    EXPECT_EQ(names(c), (std::vector<std::string>{"A", "work", "Work"}));  // case-sensitive
    EXPECT_EQ(c.Tokens[2].Organization, "Unknown");
    EXPECT_EQ(c.Tokens[2].OrganizationID, "");
}

TEST(ApplyLogin, OverwritesFirstEntryOfTheNameInPlace) {
    // A hand-edited store may hold the same name twice; the first is meant.
    Config c = store({"A", "B", "A"}, "B");
    ApplyLogin(c, "A", "velto_new_token_0123456", api::OrganizationInfo{"org-2", "Two"}, kNow);
    EXPECT_EQ(names(c), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(c.Tokens[0].Token, "velto_new_token_0123456");
    EXPECT_EQ(c.Tokens[0].Organization, "Two");
    EXPECT_EQ(c.Tokens[0].Created, kNow);
    EXPECT_EQ(c.Tokens[2].Token, "velto_old_A");
    EXPECT_EQ(c.Current, "A");

    // Without an organization the entry keeps the one it had.
    ApplyLogin(c, "B", "velto_newer_token_01234", std::nullopt, kNow);
    EXPECT_EQ(c.Tokens[1].Organization, "Old Org");
    EXPECT_EQ(c.Tokens[1].OrganizationID, "org-old");
}

TEST(ApplySwitch, SetsCurrentOrFails) {
    Config c = store({"A", "B"}, "nobody");
    ASSERT_TRUE(ApplySwitch(c, "B", kNow));
    EXPECT_EQ(c.Current, "B");
    EXPECT_EQ(c.LastUsed, kNow);

    Config same = store({"A"}, "A");
    // Switching to the token already in use is no error and still moves LastUsed forward.
    EXPECT_TRUE(ApplySwitch(same, "A", kNow));
    EXPECT_EQ(same.LastUsed, kNow);

    Config untouched = store({"A"}, "A");
    // Names match by exact case, so "a" does not find "A", and the failed call leaves Current and
    // LastUsed alone.
    auto r = ApplySwitch(untouched, "a", kNow);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "token 'a' not found");
    EXPECT_EQ(untouched.Current, "A");
    EXPECT_EQ(untouched.LastUsed, kEarlier);
}

TEST(ApplyLogout, RemovesFirstMatchAndRepairsCurrent) {
    struct Case {
        std::vector<std::string> before;
        std::string current;
        std::string remove;
        std::vector<std::string> after;
        std::string currentAfter;
    };
    // Current changes only if the removed name was the current one; it then becomes the first
    // entry left, or empty when none is. Removing A from A, B, A gives B although another A
    // remains, and "gone" stays since it is not the name removed.
    const Case cases[] = {
        {{"A", "B", "C"}, "B", "B", {"A", "C"}, "A"}, {{"A", "B", "C"}, "B", "C", {"A", "B"}, "B"},
        {{"A", "B", "C"}, "A", "A", {"B", "C"}, "B"}, {{"A"}, "A", "A", {}, ""},
        {{"A", "B"}, "gone", "A", {"B"}, "gone"},     {{"A", "B", "A"}, "A", "A", {"B", "A"}, "B"},
    };
    for (const auto& tc : cases) {
        Config c = store(tc.before, tc.current);
        ASSERT_TRUE(ApplyLogout(c, tc.remove)) << tc.remove;
        EXPECT_EQ(names(c), tc.after) << tc.remove;
        EXPECT_EQ(c.Current, tc.currentAfter) << tc.remove;
        EXPECT_EQ(c.LastUsed, kEarlier);
    }
    Config c = store({"A"}, "A");
    auto r = ApplyLogout(c, "Z");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "token 'Z' not found");
    EXPECT_EQ(names(c), (std::vector<std::string>{"A"}));

    // The name may be a view of the very entry that goes.
    Config aliased = store({"A", "B"}, "A");
    // Erasing from a vector moves later entries down, so this reference would read "B" afterwards.
    // Comparing it with Current only then would miss the match and leave Current at "A".
    ASSERT_TRUE(ApplyLogout(aliased, aliased.Tokens[0].Name));
    EXPECT_EQ(aliased.Current, "B");
}

TEST(TokenRows, DateInStoredOffsetAndOneActiveRow) {
    Config c = store({"A", "B", "A"}, "A");
    c.Tokens[1].Created = kNow;  // 2025-07-12 in UTC, 2025-07-11 where it was stored
    // A default time is still printed as a date, 0001-01-01, and not left blank.
    c.Tokens[2].Created = util::Time{};
    auto rows = TokenRows(c);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"A", "Old Org", "2024-01-02", "Active"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"B", "Old Org", "2025-07-11", ""}));
    // The second A of a hand-edited store is never the one in use.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"A", "Old Org", "0001-01-01", ""}));

    c.Current = "nobody";
    for (const auto& row : TokenRows(c)) EXPECT_EQ(row[3], "");
}

}  // namespace
}  // namespace velto::auth
