// The command line as a user meets it: the built velto run as a subprocess.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.hpp"

namespace velto::test {
namespace {

using Words = std::vector<std::string>;

// Compared with the whole output in NoWordsPrintsRootHelp, so a new command, flag or reworded
// summary must be copied here to the letter, including the space before the first line break. The
// first entry of kLongTexts repeats the opening and has to change with it.
const char* const kRootHelp =
    "VeltoDocs CLI tool for interacting with the VeltoDocs API. \n"
    "Use this tool to manage your documentation, authenticate, and perform\n"
    "various operations with your VeltoDocs account.\n"
    "\n"
    "Usage:\n"
    "  velto [flags]\n"
    "  velto [command]\n"
    "\n"
    "Available Commands:\n"
    "  auth        Manage VeltoDocs authentication\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  docs        Documentation management commands\n"
    "  help        Help about any command\n"
    "  spec        OpenAPI specification management commands\n"
    "  version     Print the version of velto\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for velto\n"
    "  -v, --version   Print the version of velto\n"
    "\n"
    "Use \"velto [command] --help\" for more information about a command.\n";

// Starts at "Usage:" and ends in a single line break, because SpecPublishTakesExactlyOnePath sets
// it between the "Error:" line and the closing ❌ line. Literals broken in mid-sentence join into
// one line of output: "3 when " and "locked" are printed side by side.
const char* const kSpecPublishUsage =
    "Usage:\n"
    "  velto spec publish <spec-path> [flags]\n"
    "\n"
    "Flags:\n"
    "      --allow-breaking     Show breaking changes against the published spec but publish\n"
    "      --dry-run            Show what would change without changing anything\n"
    "      --exit-code          Exit 2 when there were changes to make, 0 when none, 3 when "
    "locked\n"
    "      --fail-on-breaking   Refuse a breaking change against the published spec\n"
    "      --force-lock         Force acquisition of service lock even if locked by another "
    "process\n"
    "  -h, --help               help for publish\n"
    "      --json               Print a JSON report; other output goes to standard error\n"
    "  -q, --quiet              Show only warnings, errors and the closing line (default "
    "$VELTO_QUIET)\n"
    "      --retries string     Retry transient failures up to N times (default "
    "$VELTO_RETRIES, else 0)\n"
    "      --wait-lock string   Wait this long (30s, 10m) for a lock held by someone else\n"
    "  -y, --yes                Automatically answer 'yes' to all prompts\n";

// The two flags and the command must agree in status and in both streams. The version is spelled
// out in the expectation, so a build stamped with another number fails here until the text is
// changed too.
TEST(CliVersion, AllFormsPrintTheStampedVersion) {
    CliRunner velto;
    for (const Words& words : {Words{"--version"}, Words{"-v"}, Words{"version"}}) {
        CliResult r = velto.run(words);
        EXPECT_EQ(r.status, 0) << words[0];
        EXPECT_EQ(r.out, "velto version v0.3.0\n") << words[0];
        EXPECT_EQ(r.err, "") << words[0];
    }
}

// Running without words counts as asking for help, not as a usage error: the text goes to standard
// output and the status is 0.
TEST(CliHelp, NoWordsPrintsRootHelp) {
    CliRunner velto;
    CliResult r = velto.run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRootHelp);
    EXPECT_EQ(r.err, "");
}

// One command and the start of its help. An empty path stands for velto itself.
struct LongText {
    Words path;
    std::string text;  // trailing white space already removed
};

// The order matters: GroupsPrintTheirHelpAndSucceed picks auth, docs and spec by the indexes 1, 6
// and 9, so an entry inserted above any of them shifts those numbers. The root text may stop in
// mid-sentence because it is matched as a prefix.
const LongText kLongTexts[] = {
    {{}, "VeltoDocs CLI tool for interacting with the VeltoDocs API. \nUse this tool"},
    {{"auth"},
     "Manage authentication tokens for VeltoDocs, including login, listing tokens, switching "
     "between tokens, and logging out."},
    {{"auth", "login"},
     "Log in to VeltoDocs with an API token. \nIf no token is provided, you will be prompted to "
     "enter one.\nIf no name is provided, you will be prompted to name this token."},
    {{"auth", "list"},
     "List all API tokens stored in your local configuration along with their associated "
     "organizations. The currently active token will be marked."},
    {{"auth", "switch"},
     "Switch to a different API token by name. \nIf no name is provided, you will be prompted "
     "to select a token from a list."},
    {{"auth", "logout"},
     "Log out and remove an API token by name. This will remove it from your local "
     "configuration.\nNote: This only removes the token locally and does not revoke it on the "
     "server.\nIf no name is provided, you will be prompted to select a token to remove."},
    {{"docs"}, "Commands for working with documentation in VeltoDocs platform."},
    {{"docs", "init"},
     "Initialize a VeltoDocs project in the current directory.\nThis command creates a "
     "velto.yaml file with the service configuration settings\nthat you specify. This file is "
     "used by the 'velto docs publish' command to\npublish your documentation to the VeltoDocs "
     "platform.\n\nThe organization will be determined from your API token when publishing."},
    {{"docs", "publish"},
     "Publish your documentation to the VeltoDocs platform. This command reads your velto.yaml "
     "file to get the service details and uploads your documentation.\n\nBy default, the "
     "command only uploads files that have changed since the last upload (based on content "
     "hashes). Use the --force-upload flag to upload all content regardless of hash "
     "comparison."},
    {{"spec"}, "Commands for working with OpenAPI specifications in VeltoDocs platform."},
    {{"spec", "publish"},
     "Publish an OpenAPI specification file directly to the VeltoDocs platform.\nThis command "
     "reads your velto.yaml file to get the service details and uploads the specified OpenAPI "
     "spec file.\n\nThe service configuration and authentication will be taken from "
     "velto.yaml, and the system will check for changes\nusing file hashes before uploading. "
     "This is useful for CI/CD workflows where the spec is compiled separately."},
    {{"spec", "delete"},
     "Delete an OpenAPI specification from the VeltoDocs platform.\nThis command reads your "
     "velto.yaml file to get the service details and removes the associated API "
     "specification.\n\nThe service configuration and authentication will be taken from "
     "velto.yaml. The command will check if an API spec\nexists before attempting deletion, and "
     "will warn if no spec is found but continue with the deletion attempt."},
    {{"version"}, "Display the version information for the velto CLI tool."},
};

TEST(CliHelp, EveryCommandShowsItsLongText) {
    CliRunner velto;
    for (const LongText& c : kLongTexts) {
        // A copy, since the table is const and "--help" has to be appended.
        Words words = c.path;
        words.push_back("--help");
        CliResult r = velto.run(words);
        // Safe for the root entry as well, because the words are never empty once "--help" is
        // added; its trace then reads "--help". For a sub-command the trace names just the group,
        // such as "docs" for docs init.
        SCOPED_TRACE(words.front());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with(c.text)) << r.out;
        // Searched for anywhere after the prefix, not directly behind it, which lets the shortened
        // root text pass while still requiring a blank line before the usage.
        EXPECT_NE(r.out.find("\n\nUsage:\n"), std::string::npos) << r.out;
    }
}

// The long flag's output serves as the reference. EveryCommandShowsItsLongText already checks how
// that output begins, so here it is enough that the other two forms equal it.
TEST(CliHelp, HelpCommandAndShortFlagMatchTheLongFlag) {
    CliRunner velto;
    std::string expected = velto.run({"docs", "init", "--help"}).out;
    EXPECT_EQ(velto.run({"help", "docs", "init"}).out, expected);
    EXPECT_EQ(velto.run({"docs", "init", "-h"}).out, expected);
}

// A group named without a sub-command prints help and succeeds; UnknownSubCommandOfEachGroupFails
// covers the same groups followed by a wrong word, which must fail.
TEST(CliHelp, GroupsPrintTheirHelpAndSucceed) {
    const std::pair<Words, std::string> cases[] = {
        {{"docs"}, kLongTexts[6].text},
        {{"spec"}, kLongTexts[9].text},
        {{"auth"}, kLongTexts[1].text},
    };
    CliRunner velto;
    for (const auto& [words, text] : cases) {
        CliResult r = velto.run(words);
        EXPECT_EQ(r.status, 0) << words.back();
        EXPECT_EQ(r.err, "") << words.back();
        // Stricter than the check in EveryCommandShowsItsLongText: the usage must follow the text
        // at once, so these three table entries have to hold the complete long text, not just its
        // beginning.
        EXPECT_TRUE(r.out.starts_with(text + "\n\nUsage:\n")) << r.out;
    }
}

// The message appears twice on standard error, first with the "Error:" prefix and the help hint,
// then as the closing ❌ line. Standard output stays empty, so a script reading it gets nothing
// mistaken for a result.
TEST(CliErrors, UnknownCommandAtTheRoot) {
    CliRunner velto;
    CliResult r = velto.run({"unknownword"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: unknown command \"unknownword\" for \"velto\"\n"
              "Run 'velto --help' for usage.\n"
              "❌ unknown command \"unknownword\" for \"velto\"\n");
}

TEST(CliErrors, UnknownCommandSuggestsCloseNames) {
    CliRunner velto;
    CliResult r = velto.run({"dcos", "init"});
    EXPECT_EQ(r.status, 1);
    // The text ends in a line break of its own. With the one added below, a blank line separates
    // the suggestion from "Run 'velto --help'", and the output closes with two line breaks.
    std::string text = "unknown command \"dcos\" for \"velto\"\n\nDid you mean this?\n\tdocs\n";
    EXPECT_EQ(r.err, "Error: " + text + "\nRun 'velto --help' for usage.\n❌ " + text + "\n");
}

TEST(CliErrors, UnknownSubCommandOfEachGroupFails) {
    struct Case {
        Words words;
        std::string text;
        std::string group;
    };
    // The first and last rows have a close name to suggest and so end in a line break;
    // "unknownword" resembles no spec command and gets neither suggestion nor blank line. Words
    // after the wrong one, such as "--yes" or "name", leave the message unchanged.
    const Case cases[] = {
        {{"docs", "publsh", "--yes"},
         "unknown command \"publsh\" for \"velto docs\"\n\nDid you mean this?\n\tpublish\n",
         "velto docs"},
        {{"spec", "unknownword"},
         "unknown command \"unknownword\" for \"velto spec\"",
         "velto spec"},
        {{"auth", "lgout", "name"},
         "unknown command \"lgout\" for \"velto auth\"\n\nDid you mean this?\n\tlogout\n",
         "velto auth"},
    };
    CliRunner velto;
    for (const Case& c : cases) {
        CliResult r = velto.run(c.words);
        EXPECT_EQ(r.status, 1) << c.group;
        EXPECT_EQ(r.out, "") << c.group;
        EXPECT_EQ(r.err, "Error: " + c.text + "\nRun '" + c.group + " --help' for usage.\n❌ " +
                             c.text + "\n");
    }
}

TEST(CliErrors, SpecPublishTakesExactlyOnePath) {
    CliRunner velto;
    // Both elements must deduce to the same pair of Words and int, or the braced list would not
    // compile. The number counts what follows "spec publish": nothing gives 0, "a" and "b" give 2.
    for (const auto& [words, received] : {std::pair{Words{"spec", "publish"}, 0},
                                          std::pair{Words{"spec", "publish", "a", "b"}, 2}}) {
        CliResult r = velto.run(words);
        std::string text = "accepts 1 arg(s), received " + std::to_string(received);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // A wrong count prints the full usage where an unknown sub-command prints a one-line hint.
        // The usage already ends in a line break, so the added one leaves a blank line before the
        // ❌ line.
        EXPECT_EQ(r.err, "Error: " + text + "\n" + kSpecPublishUsage + "\n❌ " + text + "\n");
    }
}

TEST(CliErrors, WordsThatReachNoCommand) {
    struct Case {
        Words words;
        std::string firstLine;
    };
    // The version flags belong to the root alone: AllFormsPrintTheStampedVersion accepts them
    // there, while after "docs" they are unknown. In the last row "--name" ends the command line,
    // so no word is left to be its value.
    const Case cases[] = {
        {{"spec", "delete", "extra"},
         "Error: unknown command \"extra\" for \"velto spec delete\"\n"},
        {{"docs", "--version"}, "Error: unknown flag: --version\n"},
        {{"docs", "-v"}, "Error: unknown shorthand flag: 'v' in -v\n"},
        {{"docs", "init", "--name"}, "Error: flag needs an argument: --name\n"},
    };
    CliRunner velto;
    for (const Case& c : cases) {
        CliResult r = velto.run(c.words);
        EXPECT_EQ(r.status, 1) << c.firstLine;
        EXPECT_EQ(r.out, "") << c.firstLine;
        // Each firstLine carries its own line break, so this requires the usage to start on the
        // very next line. The usage body is not compared.
        EXPECT_TRUE(r.err.starts_with(c.firstLine + "Usage:\n")) << r.err;
    }
}

// An error about the project or the machine is reported once, without the
// command's usage text, by the commands that say their handler errors are
// not usage errors; what the command line got wrong still shows the usage,
// and the older commands keep "Error:" and usage after every failure.
TEST(CliErrors, UsageFollowsOnlyUsageErrors) {
    // The usage member tells which shape of standard error to expect: the message, usage and
    // closing line, or the closing line alone.
    struct Case {
        Words words;
        std::string text;
        bool usage;
    };
    // The publish row must stay last. It runs after velto.yaml is removed, and the docs check row
    // above needs that file to reach its finding about the broken link.
    const Case cases[] = {
        {{"docs", "check"}, "the documentation check found 1 error", false},
        {{"docs", "preview"}, "velto-platform was not found beside velto or on PATH", false},
        {{"docs", "check", "extra"}, "unknown command \"extra\" for \"velto docs check\"", true},
        {{"docs", "check", "--strcit"},
         "unknown flag: --strcit\n\nDid you mean this?\n\t--strict\n",
         true},
        {{"docs", "preview", "--port", "80x"},
         "invalid argument \"80x\" for \"--port\" flag: must be a port number from 1 to 65535",
         true},
        {{"docs", "publish"}, "velto.yaml not found in current directory", true},
    };
    CliRunner velto;
    // Keeps a velto-platform installed on the machine from being found through PATH, which would
    // let docs preview start instead of failing with the expected message.
    velto.setEnv("PATH", "/nonexistent");
    velto.work().write("velto.yaml", "service: Payments\nslug: payments\n");
    // The link's target is never written, which gives docs check exactly the one error its row
    // counts.
    velto.work().write("docs/index.md", "# Index\n\nSee [nothing](missing.md).\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        // Indexing the second word is safe because every row has at least two.
        if (c.words[1] == "publish") std::filesystem::remove(velto.workDir() / "velto.yaml");
        CliResult r = velto.run(c.words);
        EXPECT_EQ(r.status, 1);
        const std::string reported = "❌ " + c.text + "\n";
        if (c.usage) {
            // For "--strcit" the text already ends in a line break, so a blank line comes before
            // "Usage:" there; the other usage rows have none.
            EXPECT_TRUE(r.err.starts_with("Error: " + c.text + "\nUsage:\n")) << r.err;
            EXPECT_TRUE(r.err.ends_with(reported)) << r.err;
        } else {
            // Equality with the whole stream, rather than a search, is what proves that neither
            // "Error:" nor the usage was printed.
            EXPECT_EQ(r.err, reported);
        }
    }
}

// Runs the generated script in a real bash, so a syntax error or a missing registration fails the
// test, which a text comparison would not show.
TEST(CliCompletion, BashScriptLoadsAndCompletesCommands) {
    CliRunner velto;
    CliResult script = velto.run({"completion", "bash"});
    // Stops here on failure, as there would be no usable script to source.
    ASSERT_EQ(script.status, 0) << script.err;
    auto file = velto.work().write("velto.bash", script.out);

    CliRunner bash("/bin/bash");
    // Plays the part of bash on a Tab press: it fills COMP_WORDS and COMP_CWORD, calls the
    // function and prints COMPREPLY. COMP_CWORD counts from zero, so 3 in "velto docs init --n"
    // points at "--n", which yields --name and --no-prompt. The empty word at index 2 after "spec"
    // asks for every sub-command. The && chain ends at the first failing step and so shows up in
    // the status.
    CliResult r =
        bash.run({"--norc", "-c",
                  "source " + file.string() +
                      " && complete -p velto"
                      " && COMP_WORDS=(velto d) COMP_CWORD=1 && _velto_complete && echo "
                      "\"[${COMPREPLY[*]}]\""
                      " && COMP_WORDS=(velto docs init --n) COMP_CWORD=3 && _velto_complete"
                      " && echo \"[${COMPREPLY[*]}]\""
                      " && COMP_WORDS=(velto spec '') COMP_CWORD=2 && _velto_complete"
                      " && echo \"[${COMPREPLY[*]}]\""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "complete -o default -F _velto_complete velto\n"
              "[docs]\n"
              "[--name --no-prompt]\n"
              "[delete diff publish]\n");
}

// A shallower check than the bash test, needing none of these shells installed: the script must
// mention a top-level command and a longer name from deeper down.
TEST(CliCompletion, EveryShellHasAScript) {
    CliRunner velto;
    for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
        CliResult r = velto.run({"completion", shell});
        EXPECT_EQ(r.status, 0) << shell;
        EXPECT_NE(r.out.find("docs"), std::string::npos) << shell;
        EXPECT_NE(r.out.find("asset-extensions"), std::string::npos) << shell;
    }
}

// Tests the runner itself, with sh in place of velto, since the other tests depend on what it
// gives the child: a private home, the variables set through setEnv and a standard input that is
// not a terminal.
TEST(CliRunner, StdinIsNotATerminalAndEnvironmentIsControlled) {
    CliRunner sh("/bin/sh");
    sh.setEnv("VELTO_API_URL", "http://127.0.0.1:1");
    CliResult r = sh.run({"-c", "test -t 0 || echo notty; echo \"$HOME|$VELTO_API_URL\"; cat"},
                         "piped bytes");
    EXPECT_EQ(r.status, 0);
    // cat copies the input unchanged, so there is no line break after "piped bytes". The URL is
    // merely echoed; nothing connects to it.
    EXPECT_EQ(r.out, "notty\n" + sh.home().string() + "|http://127.0.0.1:1\npiped bytes");
}

// Repeats the unknown-command error of UnknownCommandAtTheRoot on a terminal, where that test
// compares plain bytes without colour codes.
TEST(PtySession, VeltoSeesATerminal) {
    CliRunner velto;
    PtySession pty(velto, {"unknownword"});
    // On a terminal the error line is coloured.
    EXPECT_TRUE(pty.waitFor("Run 'velto --help' for usage.\n"));
    // The escape sequence that switches a terminal to red text.
    EXPECT_TRUE(pty.waitFor("\x1b[31m"));
    EXPECT_EQ(pty.wait(), 1);
}

TEST(PtySession, FeedsLinesAndReadsReplies) {
    CliRunner sh("/bin/sh");
    // printf leaves the cursor behind the prompt, so the wait below has to match text without a
    // line break, as a real prompt would appear.
    PtySession pty(sh, {"-c", "printf 'name? '; read name; echo \"hello $name\""});
    // An assertion, because without the prompt the remaining steps would have nothing to answer.
    ASSERT_TRUE(pty.waitFor("name? "));
    pty.sendLine("Ada");
    // The terminal echoes what was typed before the program answers.
    EXPECT_TRUE(pty.waitFor("Ada\n"));
    EXPECT_TRUE(pty.waitFor("hello Ada\n"));
    EXPECT_EQ(pty.wait(), 0);
}

}  // namespace
}  // namespace velto::test
