// The answers typed at a prompt, on every system: each typed at a terminal
// where the system gives the tests one (a pseudo-terminal on POSIX), or
// through the prompts' own seam elsewhere (a pipe, with the policy saying a
// person answers, on Windows, where a test under Wine has no console).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "typed_input.hpp"
#include "util/prompt.hpp"

namespace velto::util {
namespace {

TEST(Prompts, ConfirmAnswers) {
    struct Case {
        const char* typed;
        bool yes;
    } cases[] = {{"y\n", true},           {"Y\n", true},      {"yes\n", true},
                 {"YES\n", true},         {"  Yes \n", true}, {"ye\n", false},
                 {"yes please\n", false}, {"n\n", false},     {"\n", false}};
    for (const auto& c : cases) {
        test::TypedInput t(c.typed);
        auto answer = ConfirmPrompt(t.policy(), "Go?");
        ASSERT_TRUE(answer) << c.typed;
        EXPECT_EQ(*answer, c.yes) << c.typed;
    }
}

TEST(Prompts, SelectionAnswers) {
    const std::vector<std::string> options = {"a", "b", "c"};
    struct Case {
        const char* typed;
        const char* result;  // the option, or the error text
        bool ok;
    } cases[] = {
        {"2\n", "b", true},
        {"2abc\n", "b", true},
        {"+2\n", "b", true},
        {"0\n", "selection out of range: 0", false},
        {"4\n", "selection out of range: 4", false},
        {"-1\n", "selection out of range: -1", false},
        {"abc\n", "invalid selection: abc", false},
        {"\n", "invalid selection: ", false},
    };
    for (const auto& c : cases) {
        test::TypedInput t(c.typed);
        auto answer = SelectFromList(t.policy(), "Pick:", options);
        if (c.ok)
            EXPECT_EQ(answer.value(), c.result) << c.typed;
        else
            EXPECT_EQ(answer.error().text(), c.result) << c.typed;
    }
    test::TypedInput t("1\n");
    EXPECT_EQ(SelectFromList(t.policy(), "Pick:", {}).error().text(), "selection out of range: 1");
}

TEST(Prompts, LinesAndDefaults) {
    {
        test::TypedInput t("   \n");
        EXPECT_EQ(PromptString(t.policy(), "Folder:", "docs").value(), "docs");
    }
    {
        test::TypedInput t("  My Service \n");
        EXPECT_EQ(Prompt(t.policy(), "Name:").value(), "My Service");
    }
    {
        test::TypedInput t("partial", test::TypedInput::End::Closed);  // no line feed
        EXPECT_EQ(Prompt(t.policy(), "Name:").error().text(), "EOF");
    }
}

}  // namespace
}  // namespace velto::util
