#include <gtest/gtest.h>

#include "cli/manual.hpp"
#include "fixture.hpp"

namespace velto::cli::test {
namespace {

const ManPage* findPage(const std::vector<ManPage>& pages, std::string_view name) {
    for (const auto& p : pages)
        if (p.name == name) return &p;
    return nullptr;
}

const ManSection* findSection(const ManPage& page, std::string_view title) {
    for (const auto& s : page.sections)
        if (s.title == title) return &s;
    return nullptr;
}

std::vector<std::string> itemNames(const ManSection& section) {
    std::vector<std::string> out;
    for (const auto& i : section.items) out.push_back(i.names.front());
    return out;
}

const ManContext kContext{{{"FILES", "Where things are.", {}}}, {"other"}};

TEST(CommandManPages, OnePagePerCommandThatIsNotHidden) {
    Vars v;
    auto pages = CommandManPages(*makeTree(v), kContext);
    std::vector<std::string> names;
    for (const auto& p : pages) names.push_back(p.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"app", "app-group", "app-group-fail", "app-group-leaf",
                                        "app-group-none", "app-group-one", "app-help"}));
}

TEST(CommandManPages, LeafPageComesFromItsDeclarations) {
    Vars v;
    auto pages = CommandManPages(*makeTree(v), kContext);
    const ManPage* leaf = findPage(pages, "app-group-leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->summary, "A leaf");
    ASSERT_EQ(leaf->synopsis.size(), 1u);
    EXPECT_EQ(leaf->synopsis[0].command, "app group leaf");
    EXPECT_EQ(leaf->synopsis[0].arguments, "<x> [flags]");
    EXPECT_EQ(leaf->description, "A leaf");

    struct Option {
        std::vector<std::string> names;
        std::string argument;
        std::string text;
    };
    const Option expected[] = {
        {{"-e", "--ext"}, "strings", "Extensions (comma-separated) (default [a,b])"},
        {{"-h", "--help"}, "", "help for leaf"},
        {{"--mode"}, "string", "The mode (default \"fast\")"},
        {{"-n", "--name"}, "string", "The name"},
        {{"--on"}, "", "Stay on (default true)"},
        {{"-y", "--yes"}, "", "Answer yes"},
    };
    const ManSection* options = findSection(*leaf, "OPTIONS");
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->items.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        EXPECT_EQ(options->items[k].names, expected[k].names);
        EXPECT_EQ(options->items[k].argument, expected[k].argument) << expected[k].text;
        EXPECT_EQ(options->items[k].text, expected[k].text);
    }
    // The program's sections follow the command's own.
    EXPECT_EQ(leaf->sections.back().title, "FILES");
    EXPECT_EQ(leaf->seeAlso, (std::vector<std::string>{"app", "app-group", "other"}));
}

TEST(CommandManPages, ProgramPageIndexesEveryCommandThatActs) {
    Vars v;
    auto pages = CommandManPages(*makeTree(v), kContext);
    const ManPage& root = pages.front();
    ASSERT_EQ(root.synopsis.size(), 2u);
    EXPECT_EQ(root.synopsis[0].arguments, "[flags]");
    EXPECT_EQ(root.synopsis[1].arguments, "[command]");
    EXPECT_EQ(root.description, "App long text.  \n\n");
    const ManSection* commands = findSection(root, "COMMANDS");
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(itemNames(*commands), (std::vector<std::string>{"group fail", "group leaf",
                                                              "group none", "group one", "help"}));
    EXPECT_EQ(root.seeAlso, (std::vector<std::string>{"app-group", "app-help", "other"}));
}

// The DESCRIPTION section of a page rendered with this description.
std::string renderedDescription(const std::string& description) {
    ManPage page{"app", "An app", {{"app", ""}}, description, {}, {}};
    std::string roff = RenderManPage(page, "app 1.0");
    auto start = roff.find(".SH DESCRIPTION\n") + 16;
    return roff.substr(start);
}

TEST(RenderManPage, TextShowsAsWritten) {
    struct Case {
        std::string text;
        std::string roff;
    };
    const Case cases[] = {
        {"use --force-upload or C:\\docs", "use \\-\\-force\\-upload or C:\\edocs\n"},
        {".hidden request", "\\&.hidden request\n"},
        {"'quoted request", "\\&'quoted request\n"},
        {"one line \nand the next  \n\n\nnew paragraph",
         "one line and the next\n.PP\nnew paragraph\n"},
        {"Run:\n\n\tapp x > \"$f\"\n\tapp y",
         "Run:\n.PP\n.RS 4\n.nf\napp x > \"$f\"\napp y\n.fi\n.RE\n"},
        {"💡 café\x01", "\\[u1F4A1] caf\\[u00E9]\n"},
        {"bad \xff byte", "bad \\[u00FF] byte\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(renderedDescription(c.text), c.roff) << c.text;
}

TEST(RenderManPage, WholePage) {
    ManPage page{"app-go",
                 "Go somewhere",
                 {{"app go", "<where> [flags]"}, {"app go", "[command]"}},
                 "Goes.",
                 {{"OPTIONS", "", {{{"-n", "--name"}, "string", "The name\n\nSecond paragraph"}}},
                  {"EXIT STATUS", "Statuses.", {{{"0"}, "", "Success."}}}},
                 {"app", "other"}};
    EXPECT_EQ(RenderManPage(page, "app 1.0"),
              ".\\\" Generated from the program's own declarations; do not edit.\n"
              ".TH \"APP\\-GO\" 1 \"\" \"app 1.0\" \"User Commands\"\n"
              ".nh\n"
              ".ad l\n"
              ".SH NAME\n"
              "app\\-go \\- Go somewhere\n"
              ".SH SYNOPSIS\n"
              "\\fBapp go\\fR <where> [flags]\n"
              ".br\n"
              "\\fBapp go\\fR [command]\n"
              ".SH DESCRIPTION\n"
              "Goes.\n"
              ".SH OPTIONS\n"
              ".TP\n"
              "\\fB\\-n\\fR, \\fB\\-\\-name\\fR \\fIstring\\fR\n"
              "The name\n"
              ".IP\n"
              "Second paragraph\n"
              ".SH EXIT STATUS\n"
              "Statuses.\n"
              ".TP\n"
              "\\fB0\\fR\n"
              "Success.\n"
              ".SH SEE ALSO\n"
              "\\fBapp\\fR(1),\n"
              "\\fBother\\fR(1)\n");
}

}  // namespace
}  // namespace velto::cli::test
