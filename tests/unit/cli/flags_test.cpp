/*
 * Checks how the words after a command become flag values and positional words. Each table case
 * runs "group leaf" with some words and compares the variables bound to the flags, plus the
 * arguments the handler received. Two more tests cover flags placed before the command words and
 * the defaults written while the tree is built. Flags write straight into Vars, so its content
 * after the run is the result.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/case_name.hpp"

namespace velto::cli::test {
namespace {

using velto::test::CaseName;

// Holds the full expected state, not just the flag in question, so a flag that changes another
// one's variable is noticed.
struct FlagCase {
    std::vector<std::string> words;  // after "group leaf"
    bool yes;
    bool on;
    std::string name;
    std::vector<std::string> ext;
    std::vector<std::string> args;
};

class FlagForms : public ::testing::TestWithParam<FlagCase> {};

// The status is asserted first with the error output as its message, because after a parse error
// the variables would say little about the case.
TEST_P(FlagForms, SetVariablesAndPositionals) {
    const FlagCase& c = GetParam();
    std::vector<std::string> words = {"group", "leaf"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    Vars v;
    RunResult r = runWords(v, words);
    ASSERT_TRUE(r.status) << r.err;
    EXPECT_EQ(v.ranPath, "app group leaf");
    EXPECT_EQ(v.yes, c.yes);
    EXPECT_EQ(v.on, c.on);
    EXPECT_EQ(v.name, c.name);
    EXPECT_EQ(v.ext, c.ext);
    EXPECT_EQ(v.args, c.args);
}

// Must equal the default that the fixture gives to --ext. Cases that do not use the flag expect it
// unchanged.
const std::vector<std::string> kDefExt = {"a", "b"};

// In "-ynx" the y is a switch, n takes a value, and the rest of the word, "x", becomes that value.
// Lists follow the comma: "a,,b," gives four items, two of them empty, while an empty value adds
// none. So "--ext=" clears the default, and a following "--ext=f" appends to the empty list and
// gives just f. A lone "-" and an empty word are positional.
INSTANTIATE_TEST_SUITE_P(
    Table, FlagForms,
    ::testing::Values(
        FlagCase{{}, false, true, "", kDefExt, {}},
        FlagCase{{"--yes"}, true, true, "", kDefExt, {}},
        FlagCase{{"-y"}, true, true, "", kDefExt, {}},
        FlagCase{{"--yes=false"}, false, true, "", kDefExt, {}},
        FlagCase{{"-y=false"}, false, true, "", kDefExt, {}},
        FlagCase{{"--on=false"}, false, false, "", kDefExt, {}},
        FlagCase{{"--on=0", "--on=T"}, false, true, "", kDefExt, {}},
        // A boolean flag never takes the next word.
        FlagCase{{"--yes", "false"}, true, true, "", kDefExt, {"false"}},
        FlagCase{{"--name=x"}, false, true, "x", kDefExt, {}},
        FlagCase{{"--name", "x"}, false, true, "x", kDefExt, {}},
        FlagCase{{"-n", "x"}, false, true, "x", kDefExt, {}},
        FlagCase{{"-nx"}, false, true, "x", kDefExt, {}},
        FlagCase{{"-n=x"}, false, true, "x", kDefExt, {}},
        FlagCase{{"--name="}, false, true, "", kDefExt, {}},
        FlagCase{{"--name", "a=b"}, false, true, "a=b", kDefExt, {}},
        // The value is the next word even when it looks like a flag.
        FlagCase{{"--name", "--yes"}, false, true, "--yes", kDefExt, {}},
        FlagCase{{"--name", "x", "--name", "y"}, false, true, "y", kDefExt, {}},
        FlagCase{{"-yn", "x"}, true, true, "x", kDefExt, {}},
        FlagCase{{"-ynx"}, true, true, "x", kDefExt, {}},
        // List flags: first use replaces the default, later uses append.
        FlagCase{{"--ext", "c"}, false, true, "", {"c"}, {}},
        FlagCase{{"--ext=c,d", "-e", "e"}, false, true, "", {"c", "d", "e"}, {}},
        FlagCase{{"--ext="}, false, true, "", {}, {}},
        FlagCase{{"--ext=", "--ext=f"}, false, true, "", {"f"}, {}},
        FlagCase{{"--ext", "f", "--ext="}, false, true, "", {"f"}, {}},
        FlagCase{{"--ext", "\"x,y\",z"}, false, true, "", {"x,y", "z"}, {}},
        FlagCase{{"--ext", "a,,b,"}, false, true, "", {"a", "", "b", ""}, {}},
        // Flags stand anywhere among positional words; "--" ends flags.
        FlagCase{{"p1", "--name", "x", "p2"}, false, true, "x", kDefExt, {"p1", "p2"}},
        FlagCase{{"p1", "--", "--yes", "-n"}, false, true, "", kDefExt, {"p1", "--yes", "-n"}},
        FlagCase{{"-", ""}, false, true, "", kDefExt, {"-", ""}}),
    [](const auto& info) { return CaseName(info.index, info.param.words); });

// While commands are looked up, "--name" is unknown to group and is assumed to take the next word,
// so "x" is skipped and leaf is found. The flags are then read as leaf's, which knows both --name
// and -y. Without the skip, "x" would be reported as an unknown command of group.
TEST(FlagForms, FlagsMayStandBeforeTheCommandWords) {
    Vars v;
    // "--name" is not a flag of group; its value must not be taken for a command.
    RunResult r = runWords(v, {"group", "--name", "x", "leaf", "-y", "p"});
    ASSERT_TRUE(r.status) << r.err;
    EXPECT_EQ(v.ranPath, "app group leaf");
    EXPECT_EQ(v.name, "x");
    EXPECT_TRUE(v.yes);
    EXPECT_EQ(v.args, std::vector<std::string>{"p"});
}

// No words are parsed here: building the tree alone must replace the old values. This is what lets
// a Vars be used for a second tree without keeping values from the first.
TEST(FlagForms, TextDefaultIsSetWhenTheTreeIsBuilt) {
    Vars v;
    v.mode = "stale";
    v.ext = {"stale"};
    auto root = makeTree(v);
    EXPECT_EQ(v.mode, "fast");
    EXPECT_EQ(v.ext, kDefExt);
}

}  // namespace
}  // namespace velto::cli::test
