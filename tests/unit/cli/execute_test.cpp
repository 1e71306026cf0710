/*
 * Runs word lists through the command tree of the fixture and checks the status, both output
 * streams and what the handler recorded. The first tables cover parse errors, which print the
 * usage of the command reached, and mistyped commands, which print a short run line with
 * suggestions. The rest covers which command gets the words and when help replaces the handler.
 * runWords builds a new tree each time, but the results land in the caller's Vars, so tests start
 * with a new one.
 */
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "fixture.hpp"
#include "support/case_name.hpp"

namespace velto::cli::test {
namespace {

using velto::test::CaseName;

// Gives the usage text for the command at a path below the root, with an empty path meaning the
// root. The path must exist in the tree, since the result of findPath is dereferenced unchecked.
// The tree is a second one, built just for the expected text.
std::string usageOf(const std::vector<std::string>& path) {
    Vars v;
    auto root = makeTree(v);
    return UsageText(*root->findPath(path));
}

struct ErrorCase {
    std::vector<std::string> words;
    // The message alone, without the "Error: " in front and the usage after it.
    std::string text;
    std::vector<std::string> reached;  // path below the root whose usage is printed
};

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// Checks both the returned error and its printed form: "Error: ", the message, a line break, then
// the usage of the command where parsing stopped.
TEST_P(ParserErrors, ReportTextAndUsage) {
    const ErrorCase& c = GetParam();
    Vars v;
    RunResult r = runWords(v, c.words);
    // Has to stop the test here, because error() may not be called on a status that holds success.
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error().text(), c.text);
    EXPECT_EQ(r.err, "Error: " + c.text + "\n" + usageOf(c.reached) + "\n");
    EXPECT_EQ(r.out, "");
    // The handler of "group fail" does run to give "boom", but it does not record itself, so
    // ranPath stays empty in that case too.
    EXPECT_EQ(v.ranPath, "") << "no handler may run";
}

// In "-yx" the y is a known switch and is passed over, so the message names the rest as "-x".
// "-yn" likewise ends at n, which wants a value and has no word left. The "--NME" case shows that
// suggestions disregard upper and lower case, and "--e" that several are listed by name. For "--"
// before "-x", the word is no longer a flag and is refused as a command word.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserErrors,
    ::testing::Values(
        ErrorCase{{"group", "leaf", "--bogus"}, "unknown flag: --bogus", {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "--bogus=1"}, "unknown flag: --bogus", {"group", "leaf"}},
        // A long flag spelled like the command's own ones gets them offered,
        // in the form of a mistyped command.
        ErrorCase{{"group", "leaf", "--yse"},
                  "unknown flag: --yse\n\nDid you mean this?\n\t--yes\n",
                  {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "--NME=x"},
                  "unknown flag: --NME\n\nDid you mean this?\n\t--name\n",
                  {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "--e"},
                  "unknown flag: --e\n\nDid you mean this?\n\t--ext\n\t--on\n\t--yes\n",
                  {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "--hlep"},
                  "unknown flag: --hlep\n\nDid you mean this?\n\t--help\n",
                  {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "-x"}, "unknown shorthand flag: 'x' in -x", {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "-yx"}, "unknown shorthand flag: 'x' in -x", {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "--name"}, "flag needs an argument: --name", {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "-n"}, "flag needs an argument: 'n' in -n", {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "-yn"}, "flag needs an argument: 'n' in -n", {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "--yes=maybe"},
                  "invalid argument \"maybe\" for \"-y, --yes\" flag: parsing \"maybe\": invalid "
                  "syntax",
                  {"group", "leaf"}},
        ErrorCase{{"group", "leaf", "--on="},
                  "invalid argument \"\" for \"--on\" flag: parsing \"\": invalid syntax",
                  {"group", "leaf"}},
        // Flags are local: the root's flag is unknown below it.
        ErrorCase{{"group", "leaf", "--verbose"}, "unknown flag: --verbose", {"group", "leaf"}},
        ErrorCase{{"group", "-V"}, "unknown shorthand flag: 'V' in -V", {"group"}},
        ErrorCase{{"group", "none", "x", "y"},
                  "unknown command \"x\" for \"app group none\"",
                  {"group", "none"}},
        ErrorCase{{"group", "none", "--", "-x"},
                  "unknown command \"-x\" for \"app group none\"",
                  {"group", "none"}},
        ErrorCase{{"group", "one"}, "accepts 1 arg(s), received 0", {"group", "one"}},
        ErrorCase{{"group", "one", "a", "b"}, "accepts 1 arg(s), received 2", {"group", "one"}},
        ErrorCase{{"group", "fail"}, "boom", {"group", "fail"}}),
    [](const auto& info) { return CaseName(info.index, info.param.words); });

// A mistyped command is reported with the run line of the command whose
// sub-commands were searched, and nothing runs.
void expectUnknownCommand(const RunResult& r, const Vars& v, const std::string& text,
                          const std::string& path) {
    // Inside a helper, a failed ASSERT leaves just the helper and the calling test goes on. It
    // still keeps error() from being called on a success.
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error().text(), text);
    EXPECT_EQ(r.err, "Error: " + text + "\nRun '" + path + " --help' for usage.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(v.ranPath, "");
}

struct UnknownCase {
    std::string word;
    // The exact end of the message, with its leading blank line, or empty when nothing is to be
    // offered.
    std::string suggestions;
};

class UnknownCommand : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownCommand, ReportsWithSuggestionsAndRunLine) {
    const UnknownCase& c = GetParam();
    Vars v;
    // The unknown flag after the word would be an error too. Expecting the command error proves
    // that the command word is looked up before flags are checked.
    RunResult r = runWords(v, {c.word, "--bogus-flag-is-not-reached"});
    expectUnknownCommand(r, v, "unknown command \"" + c.word + "\" for \"app\"" + c.suggestions,
                         "app");
}

// "GRUOP" has two letters swapped and the wrong case and still finds group, and "gr" finds it as a
// beginning. "secre" and "hlp" are just as close to secret and help but must get no suggestion.
INSTANTIATE_TEST_SUITE_P(Table, UnknownCommand,
                         ::testing::Values(UnknownCase{"bogus", ""},
                                           UnknownCase{"grop", "\n\nDid you mean this?\n\tgroup\n"},
                                           UnknownCase{"GRUOP",
                                                       "\n\nDid you mean this?\n\tgroup\n"},
                                           UnknownCase{"gr", "\n\nDid you mean this?\n\tgroup\n"},
                                           // Hidden commands and help are never offered.
                                           UnknownCase{"secre", ""}, UnknownCase{"hlp", ""}),
                         [](const auto& info) { return CaseName(info.index, info.param.word); });

struct GroupCase {
    std::vector<std::string> words;
    std::string text;
};

class UnknownSubCommand : public ::testing::TestWithParam<GroupCase> {};

// Below the root too, a word where a command with sub-commands expects one
// is a mistyped command, reported like one at the root: a job with a typo
// must fail rather than print help and succeed.
TEST_P(UnknownSubCommand, ReportsAgainstTheGroupAndRunsNothing) {
    // Each message names "app group" and the run line does too, because the search for the word
    // had got as far as group when it failed.
    const GroupCase& c = GetParam();
    Vars v;
    expectUnknownCommand(runWords(v, c.words), v, c.text, "app group");
}

// The "--help" case expects an error although help was asked for: the stray word "on" is reported
// first. "FAL" with "--bogus" shows the same order for an unknown flag.
INSTANTIATE_TEST_SUITE_P(
    Table, UnknownSubCommand,
    ::testing::Values(
        GroupCase{{"group", "extra"}, "unknown command \"extra\" for \"app group\""},
        GroupCase{{"group", "laef", "x"},
                  "unknown command \"laef\" for \"app group\"\n\nDid you mean this?\n\tleaf\n"},
        // Flags do not hide the word, and help is not reached past it.
        GroupCase{
            {"group", "--help", "on"},
            "unknown command \"on\" for \"app group\"\n\nDid you mean this?\n\tnone\n\tone\n"},
        GroupCase{{"group", "FAL", "--bogus"},
                  "unknown command \"FAL\" for \"app group\"\n\nDid you mean this?\n\tfail\n"}),
    [](const auto& info) { return CaseName(info.index, info.param.words); });

// A quote and a line break in the word come out as \" and \n, so the message stays on one line and
// its quotes stay readable.
TEST(UnknownCommand, WordIsQuotedWithEscapes) {
    Vars v;
    RunResult r = runWords(v, {"a\"b\n"});
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error().text(), "unknown command \"a\\\"b\\n\" for \"app\"");
}

// If "bogus" were taken for a command word, the error would be an unknown command. The unknown
// flag is reported because the search for commands skips the word after it.
TEST(UnknownCommand, ValueOfAFlagIsNotACommandWord) {
    Vars v;
    // Unknown at the root, so "--x" is taken to want "bogus" as its value.
    RunResult r = runWords(v, {"--x", "bogus"});
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error().text(), "unknown flag: --x");
}

// leaf has no sub-commands and no rule for its arguments, so the words after it are handed to the
// handler in order. The second "group" is not looked up again, although a command has that name.
TEST(Dispatch, StrayWordsBelowTheRootArePositional) {
    Vars v;
    RunResult r = runWords(v, {"group", "leaf", "x", "group"});
    ASSERT_TRUE(r.status);
    EXPECT_EQ(v.ranPath, "app group leaf");
    EXPECT_EQ(v.args, (std::vector<std::string>{"x", "group"}));
}

// Hidden affects listings and suggestions, not the lookup by full name.
TEST(Dispatch, HiddenCommandsStillRun) {
    Vars v;
    ASSERT_TRUE(runWords(v, {"secret"}).status);
    EXPECT_EQ(v.ranPath, "app secret");
}

// The words hold a flag but no command, so the root's own handler runs, with its flag already set.
TEST(Dispatch, RootRunsWithNoWords) {
    Vars v;
    RunResult r = runWords(v, {"-V"});
    ASSERT_TRUE(r.status);
    EXPECT_EQ(v.ranPath, "app");
    EXPECT_TRUE(v.verbose);
}

struct HelpCase {
    std::vector<std::string> words;
    // Path of the command whose help is expected; empty stands for the root.
    std::vector<std::string> helpOf;
};

class HelpRequests : public ::testing::TestWithParam<HelpCase> {};

// The expected text comes from a tree of its own, built on the same Vars. That does no harm, since
// runWords builds the tree again and so sets the flags back to their defaults before parsing.
TEST_P(HelpRequests, PrintHelpOnStdoutAndSkipTheHandler) {
    const HelpCase& c = GetParam();
    Vars v;
    auto root = makeTree(v);
    std::string expected = HelpText(*root->findPath(c.helpOf));
    RunResult r = runWords(v, c.words);
    ASSERT_TRUE(r.status) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(v.ranPath, "");
}

// "group one --help" lacks the one word that the command demands and still succeeds. "help --help"
// asks for the help of the help command, not of the root.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpRequests,
    ::testing::Values(HelpCase{{"-h"}, {}}, HelpCase{{"--help"}, {}},
                      HelpCase{{"group", "leaf", "x", "-h"}, {"group", "leaf"}},
                      // Help wins over an argument-count error.
                      HelpCase{{"group", "one", "--help"}, {"group", "one"}},
                      HelpCase{{"group", "leaf", "--help=true", "-y"}, {"group", "leaf"}},
                      // A command without a handler prints its help.
                      HelpCase{{"group"}, {"group"}}, HelpCase{{"help"}, {}},
                      HelpCase{{"help", "group", "leaf"}, {"group", "leaf"}},
                      HelpCase{{"help", "--help"}, {"help"}}),
    [](const auto& info) { return CaseName(info.index, info.param.words); });

// The flag is given but switched off, so its mere presence must not print help.
TEST(HelpRequests, HelpFalseRunsTheHandler) {
    Vars v;
    ASSERT_TRUE(runWords(v, {"group", "leaf", "--help=false"}).status);
    EXPECT_EQ(v.ranPath, "app group leaf");
}

// An unknown topic still ends with success, although the text goes to the error stream. The topic
// "group nothing" starts with a real command, yet the usage printed is the root's, not the one of
// group.
TEST(HelpRequests, UnknownTopicPrintsRootUsageOnStderr) {
    // Topics here need two words, since the expected text below reads topic[0] and topic[1].
    for (const std::vector<std::string>& topic :
         {std::vector<std::string>{"nope", "more"}, {"group", "nothing"}}) {
        Vars v;
        std::vector<std::string> words = {"help"};
        words.insert(words.end(), topic.begin(), topic.end());
        RunResult r = runWords(v, words);
        ASSERT_TRUE(r.status);
        EXPECT_EQ(r.out, "");
        // The words are quoted one by one and parted by a space, as in [`nope` `more`]. Unlike
        // after a parse error, no further line break follows the usage.
        EXPECT_EQ(r.err,
                  "Unknown help topic [`" + topic[0] + "` `" + topic[1] + "`]\n" + usageOf({}));
    }
}

}  // namespace
}  // namespace velto::cli::test
