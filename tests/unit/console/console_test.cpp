/*
 * Checks the terminal styles and the plain-text table layout, with colour on and off. The colour
 * switch is shared by the whole process, so each test sets it through a guard that puts the
 * earlier value back.
 */
#include <gtest/gtest.h>

#include "console/console.hpp"

namespace velto::console {
namespace {

// The member is initialised before the constructor's body runs, so it records the setting from
// before the change.
struct ColorGuard {
    bool saved = ColorEnabled();
    explicit ColorGuard(bool on) { SetColorEnabled(on); }
    ~ColorGuard() { SetColorEnabled(saved); }
};

TEST(Styles, WrapOnlyWithColour) {
    {
        ColorGuard on(true);
        EXPECT_EQ(Success("ok"), "\x1b[32mok\x1b[0m");
        EXPECT_EQ(Failure(""), "\x1b[31m\x1b[0m");
        EXPECT_EQ(Warning("w"), "\x1b[33mw\x1b[0m");
        EXPECT_EQ(Info("i"), "\x1b[36mi\x1b[0m");
        // Bold ends with its own code 22 instead of the full reset 0, so a colour around it would
        // carry on.
        EXPECT_EQ(Bold("b"), "\x1b[1mb\x1b[22m");
    }
    ColorGuard off(false);
    EXPECT_EQ(Success("ok"), "ok");
    EXPECT_EQ(Bold("b"), "b");
}

TEST(FormatTable, Layouts) {
    ColorGuard off(false);
    // Cells are padded to the column's width plus two blanks, the last column included. Cells
    // beyond the headers are dropped, and a short row simply ends early.
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::vector<std::vector<std::string>> rows;
        std::string expected;
    } cases[] = {
        {"headers only", {"Name", "Status"}, {}, "Name  Status  \n────  ──────  \n"},
        {"cells wider than headers",
         {"Name", "Org"},
         {{"laptop", "Acme"}, {"ci", "A"}},
         "Name    Org   \n──────  ────  \nlaptop  Acme  \nci      A     \n"},
        // Widths count bytes while padding counts characters, so the column
        // holding "Café" (5 bytes, 4 characters) is one blank wider.
        {"non-ASCII", {"N"}, {{"Café"}, {"x"}}, "N      \n─────  \nCafé   \nx      \n"},
        {"ragged rows", {"A", "B"}, {{"1", "2", "3"}, {"4"}}, "A  B  \n─  ─  \n1  2  \n4  \n"},
        {"no headers", {}, {{"x"}}, "\n\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTable(c.headers, c.rows), c.expected) << c.name;
}

TEST(FormatTable, BoldHeadersStillLineUp) {
    ColorGuard on(true);
    // The escape codes must not count towards the width: the column stays 4 wide although the bold
    // header takes 13 bytes.
    EXPECT_EQ(FormatTable({"Name"}, {{"a"}}), "\x1b[1mName\x1b[22m  \n────  \na     \n");
}

}  // namespace
}  // namespace velto::console
