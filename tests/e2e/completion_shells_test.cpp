// The completion scripts in the shells they are written for: each script that
// velto prints is loaded into a real bash, zsh and fish, and what Tab offers
// at the end of a command line is compared with what the command tree
// declares. The drivers in tests/shells type the line (zsh through a
// pseudo-terminal, since its completion runs only in the line editor).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/cli_runner.hpp"
#include "support/credential_store.hpp"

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

// Values only the program knows (the stored tokens' names) or declares for
// one flag come from the program itself, asked by the script at Tab time;
// never the token texts.
TEST(CompletionInShells, TabOffersTokenNamesAndFlagValuesThatTheProgramGives) {
    const Shell shells[] = {{"bash", "velto"}, {"zsh", "_velto"}, {"fish", "velto.fish"}};
    const Case cases[] = {
        {"velto auth switch ", "ci\nwork\n"},
        {"velto auth logout w", "work\n"},
        {"velto docs publish --progress ", "auto\nbar\nnone\nplain\n"},
        {"velto docs preview --progress p", "plain\n"},
        {"velto docs check --format ", "github\njson\nsarif\ntext\n"},
        {"velto spec diff --fail-on b", "breaking\n"},
    };
    CliRunner velto;
    const std::string store =
        R"({"tokens":[)"
        R"({"name":"ci","token":"velto_0123456789abcdef0123456789abcdef","organization":"A",)"
        R"("organizationId":"o1","created":"2025-01-01T00:00:00Z"},)"
        R"({"name":"work","token":"velto_fedcba9876543210fedcba9876543210","organization":"B",)"
        R"("organizationId":"o2","created":"2025-01-01T00:00:00Z"}],)"
        R"("current":"ci","lastUsed":"2025-01-01T00:00:00Z"})";
    for (const Shell& shell : shells) {
        CliResult script = velto.run({"completion", shell.name});
        ASSERT_EQ(script.status, 0) << shell.name << ": " << script.err;
        auto file = velto.work().write(shell.name + "/" + shell.scriptName, script.out);
        CliRunner driver(std::filesystem::path(VELTO_SOURCE_DIR) / "tests/shells" /
                         ("complete-" + shell.name));
        driver.homeDir().write(kCredentialStore, store);
        // The script runs velto as typed: the one built here.
        const char* path = std::getenv("PATH");
        driver.setEnv("PATH", std::filesystem::path(VELTO_BINARY).parent_path().string() + ":" +
                                  (path ? path : "/usr/bin:/bin"));
        for (const Case& c : cases) {
            CliResult r = driver.run({c.line, file.string()});
            EXPECT_EQ(r.status, 0) << shell.name << " [" << c.line << "]: " << r.err;
            EXPECT_EQ(r.out, c.offered) << shell.name << " [" << c.line << "]: " << r.err;
        }
    }
}

}  // namespace
}  // namespace velto::test
