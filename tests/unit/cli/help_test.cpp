/*
 * Compares the help and usage texts with the expected layout, down to the spaces. The first three
 * tests take whole texts from the fixture's tree: the root, a group and a leaf. The others build a
 * small tree for one rule each and search the usage text for a part of it. A change to the
 * fixture's names, descriptions or defaults therefore has to be made here as well.
 */
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "fixture.hpp"

namespace velto::cli::test {
namespace {

// The fixture's long text ends in spaces and empty lines, which must be trimmed to a single line
// break. The "[flags]" line appears because the root has a handler. The hidden command secret is
// absent.
TEST(HelpText, RootLayout) {
    Vars v;
    auto root = makeTree(v);
    EXPECT_EQ(HelpText(*root),
              "App long text.\n"
              "\n"
              "Usage:\n"
              "  app [flags]\n"
              "  app [command]\n"
              "\n"
              "Available Commands:\n"
              "  group       Group of things\n"
              "  help        Help about any command\n"
              "\n"
              "Flags:\n"
              "  -h, --help      help for app\n"
              "  -V, --verbose   Talk more\n"
              "\n"
              "Use \"app [command] --help\" for more information about a command.\n");
}

// Typing just "app group" runs nothing, so the line "app group [flags]" is left out. Commands are
// sorted by name: fail is added last and listed first.
TEST(HelpText, GroupWithoutHandlerHasNoUseLine) {
    Vars v;
    auto root = makeTree(v);
    EXPECT_EQ(HelpText(*root->findPath({"group"})),
              "Group long text.\n"
              "\n"
              "Usage:\n"
              "  app group [command]\n"
              "\n"
              "Available Commands:\n"
              "  fail        Fails\n"
              "  leaf        A leaf\n"
              "  none        Takes nothing\n"
              "  one         Takes one\n"
              "\n"
              "Flags:\n"
              "  -h, --help   help for group\n"
              "\n"
              "Use \"app group [command] --help\" for more information about a command.\n");
}

// Flags are sorted by long name, and one without a short form is indented so that the long names
// line up. Defaults are shown for --on, --mode and --ext, but not for --yes and --name, whose
// defaults are false and empty.
TEST(HelpText, LeafFlagsWithTypesAndDefaults) {
    Vars v;
    auto root = makeTree(v);
    // Short text stands in for a missing long text.
    EXPECT_EQ(HelpText(*root->findPath({"group", "leaf"})),
              "A leaf\n"
              "\n"
              "Usage:\n"
              "  app group leaf <x> [flags]\n"
              "\n"
              "Flags:\n"
              "  -e, --ext strings   Extensions (comma-separated) (default [a,b])\n"
              "  -h, --help          help for leaf\n"
              "      --mode string   The mode (default \"fast\")\n"
              "  -n, --name string   The name\n"
              "      --on            Stay on (default true)\n"
              "  -y, --yes           Answer yes\n");
}

// Short names get a column of 11 characters, as the root's layout shows. The name here has 18, so
// the column grows to 18 and "b" is padded to the same width, with one space before the
// description.
TEST(HelpText, LongSubCommandNamesWidenTheColumn) {
    Command root("tool", "Tool");
    root.addCommand(std::make_unique<Command>("a-rather-long-name", "Long"))
        .setHandler([](const Invocation&) { return Status{}; });
    root.addCommand(std::make_unique<Command>("b", "Short")).setHandler([](const Invocation&) {
        return Status{};
    });
    std::string usage = UsageText(root);
    EXPECT_NE(usage.find("\n  a-rather-long-name Long\n  b                  Short\n"),
              std::string::npos)
        << usage;
}

TEST(HelpText, HiddenFlagsAndCommandsAreNotListed) {
    // Declared before the tree, because the flag keeps a pointer to it.
    bool x = false;
    Command root("tool", "Tool");
    Flag hidden = BoolFlag("secret", 's', &x, false, "Secret");
    hidden.hidden = true;
    root.addFlag(hidden);
    root.addCommand(std::make_unique<Command>("shown", "Shown")).setHandler([](const Invocation&) {
        return Status{};
    });
    root.addCommand(std::make_unique<Command>("ghost", "Ghost"))
        .setHidden(true)
        .setHandler([](const Invocation&) { return Status{}; });
    // The lower-case search finds the flag's name but not its description, which starts with a
    // capital.
    std::string usage = UsageText(root);
    EXPECT_EQ(usage.find("secret"), std::string::npos) << usage;
    EXPECT_EQ(usage.find("ghost"), std::string::npos) << usage;
    // Guards the two checks above: they would also pass on a usage text that lists nothing.
    EXPECT_NE(usage.find("shown"), std::string::npos) << usage;
}

// A command may use -h for a flag of its own. Help then keeps just its long form, and the place of
// the short one is filled with spaces so that "--help" stays in its column.
TEST(HelpText, OwnShorthandHTakesPrecedenceOverHelp) {
    std::string host;
    Command root("tool", "Tool");
    root.addFlag(TextFlag("host", 'h', &host, "", "Host"));
    root.setHandler([](const Invocation&) { return Status{}; });
    // The ten spaces after "--help" bring its description in line with that of the longer "--host
    // string".
    EXPECT_NE(UsageText(root).find("\n      --help          help for tool\n"), std::string::npos)
        << UsageText(root);
}

}  // namespace
}  // namespace velto::cli::test
