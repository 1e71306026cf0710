// The completion scripts in the shells they are written for: each script that
// velto prints is loaded into a real bash, zsh and fish, and what Tab offers
// at the end of a command line is compared with what the command tree
// declares. The drivers in tests/shells type the line (zsh through a
// pseudo-terminal, since its completion runs only in the line editor).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_runner.hpp"

namespace velto::test {
namespace {

struct Shell {
    std::string name;
    // The name the shell looks the script up by (zsh autoloads _velto).
    std::string scriptName;
};

struct Case {
    std::string line;
    std::string offered;  // one candidate a line, sorted
};

TEST(CompletionInShells, TabOffersTheDeclaredCommandsAndFlags) {
    const Shell shells[] = {{"bash", "velto"}, {"zsh", "_velto"}, {"fish", "velto.fish"}};
    const Case cases[] = {
        {"velto d", "docs\n"},
        {"velto docs p", "preview\npublish\n"},
        {"velto docs publish --f", "--force-lock\n--force-upload\n"},
        {"velto completion ", "bash\nfish\npowershell\nzsh\n"},
    };
    CliRunner velto;
    for (const Shell& shell : shells) {
        CliResult script = velto.run({"completion", shell.name});
        ASSERT_EQ(script.status, 0) << shell.name << ": " << script.err;
        auto file = velto.work().write(shell.name + "/" + shell.scriptName, script.out);
        CliRunner driver(std::filesystem::path(VELTO_SOURCE_DIR) / "tests/shells" /
                         ("complete-" + shell.name));
        for (const Case& c : cases) {
            CliResult r = driver.run({c.line, file.string()});
            EXPECT_EQ(r.status, 0) << shell.name << " [" << c.line << "]: " << r.err;
            EXPECT_EQ(r.out, c.offered) << shell.name << " [" << c.line << "]: " << r.err;
        }
    }
}

}  // namespace
}  // namespace velto::test
