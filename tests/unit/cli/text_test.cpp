/*
 * Checks the command-line layer's text helpers: quoting, comma-separated lists, edit distance and
 * the suggestions for a mistyped command. Most are called directly on fixed inputs. The
 * suggestions test first builds a small command tree, then asks about words that are close to a
 * name, begin one, or match nothing.
 */
#include <gtest/gtest.h>

#include "cli/builtin.hpp"
#include "cli/find.hpp"
#include "cli/text.hpp"

namespace velto::cli {
namespace {

TEST(GoQuote, EscapesLikeTheUsualQuoting) {
    // The explicit length keeps the NUL byte, where a plain literal would end at it. A lone \xc3
    // starts a UTF-8 sequence that is not completed, so it is escaped, while the whole é passes
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain word", "\"plain word\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
        {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
        {std::string("\0", 1), "\"\\x00\""},
        {"héllo ✓", "\"héllo ✓\""},
        {"\xff", "\"\\xff\""},
        {"\xc3", "\"\\xc3\""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(GoQuote(in), want) << in;
}

TEST(QuoteByte, SingleQuoted) {
    EXPECT_EQ(QuoteByte('x'), "'x'");
    EXPECT_EQ(QuoteByte('\''), "'\\''");
    EXPECT_EQ(QuoteByte('"'), "'\"'");
    EXPECT_EQ(QuoteByte('\t'), "'\\t'");
    EXPECT_EQ(QuoteByte(0xe9), "'\\xe9'");
}

TEST(Csv, SplitAndJoin) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {",", {"", ""}},
        {" a , b", {" a ", " b"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
    };
    for (const auto& [in, want] : cases) {
        auto got = SplitCsv(in);
        ASSERT_TRUE(got) << in;
        EXPECT_EQ(*got, want) << in;
        if (!want.empty()) {
            // Splitting the joined text again compares fields, so JoinCsv may quote differently
            // from the input.
            EXPECT_EQ(*SplitCsv(JoinCsv(want)), want) << in;
        }
    }
    // A quote left open, a quote inside a bare field, and text after a closing quote.
    EXPECT_FALSE(SplitCsv("\"open"));
    EXPECT_FALSE(SplitCsv("a\"b"));
    EXPECT_FALSE(SplitCsv("\"a\"b"));
    EXPECT_EQ(JoinCsv({".png", ".jpg"}), ".png,.jpg");
}

TEST(Levenshtein, Distances) {
    EXPECT_EQ(Levenshtein("", "", false), 0u);
    EXPECT_EQ(Levenshtein("abc", "", false), 3u);
    EXPECT_EQ(Levenshtein("kitten", "sitting", false), 3u);
    // The last argument ignores case: D to d costs one substitution without it and nothing with
    // it.
    EXPECT_EQ(Levenshtein("Docs", "docs", false), 1u);
    EXPECT_EQ(Levenshtein("Docs", "docs", true), 0u);
}

TEST(Suggestions, DistanceAndPrefixInNameOrder) {
    Command root("tool", "Tool");
    auto ok = [](const Invocation&) { return Status{}; };
    root.addCommand(std::make_unique<Command>("spec", "")).setHandler(ok);
    root.addCommand(std::make_unique<Command>("docs", "")).setHandler(ok);
    root.addCommand(std::make_unique<Command>("version", "")).setHandler(ok);
    root.addCommand(std::make_unique<Command>("special", "")).setHandler(ok);
    // Not runnable and without sub-commands: not available, never suggested.
    root.addCommand(std::make_unique<Command>("spex", ""));
    AddHelpCommand(root);
    using V = std::vector<std::string>;
    // spec is one edit away; special is four away and comes in as a prefix match.
    EXPECT_EQ(SuggestionsFor(root, "spe"), (V{"spec", "special"}));
    EXPECT_EQ(SuggestionsFor(root, "dcos"), (V{"docs"}));
    EXPECT_EQ(SuggestionsFor(root, "v"), (V{"version"}));
    EXPECT_EQ(SuggestionsFor(root, "xyzzy"), V{});
    // help is one edit from helo, yet the help command added above is not offered.
    EXPECT_EQ(SuggestionsFor(root, "helo"), V{});
    EXPECT_EQ(SuggestionText(root, "spe"), "\n\nDid you mean this?\n\tspec\n\tspecial\n");
    EXPECT_EQ(SuggestionText(root, "xyzzy"), "");
}

}  // namespace
}  // namespace velto::cli
