/*
 * Checks the command tree as a user meets it: flags land in the option structs, usage texts read
 * as expected, and the version flag prints its line. The flag tests build one command around a
 * shared options struct, execute it in a temporary folder, ignore whether it succeeded, and then
 * read the struct. The tree tests build the whole root instead and look commands up by path, or
 * send words through the program's entry point. Several tests hand the same struct to consecutive
 * runs, so they also rely on a new run putting back the defaults.
 */
#include <gtest/gtest.h>

#include <memory>

#include "cli/execute.hpp"
#include "cli/help.hpp"
#include "cmd/commands.hpp"
#include "cmd/options.hpp"
#include "cmd/root.hpp"
#include "support/temp_dir.hpp"

namespace velto::cmd {
namespace {

// Collects what a run prints, one string per stream. The callbacks hold a pointer to this object,
// so it must stay in place and outlive the streams made from it.
struct Output {
    std::string out;
    std::string err;
    cli::Streams streams() {
        return {[this](std::string_view s) { out += s; }, [this](std::string_view s) { err += s; }};
    }
};

// Goes through the program's own entry point, root command included, unlike runWith, which
// executes a single command on its own.
Status run(const std::vector<std::string>& words, Output& o) {
    return Run(words, o.streams());
}

// Run one command, built afresh over `options` and working in a folder of
// the test's own, with the words that follow its name; the options show
// what its flags set.
template <class Options, class New>
void runWith(New newCommand, const std::shared_ptr<Options>& options,
             const std::vector<std::string>& words, const std::filesystem::path& folder) {
    // The command gets its working folder from this function, so the test need not change the
    // process's current directory. The path is captured by value and stays valid for as long as
    // the command keeps the function.
    auto command =
        newCommand([folder]() -> Result<std::filesystem::path> { return folder; }, options);
    Output o;
    (void)cli::Execute(*command, words, o.streams(), nullptr);  // its own result does not matter
}

using List = std::vector<std::string>;

TEST(DocsInitFlags, ListFlagsReplaceThenAppend) {
    // The first use of the flag drops the default list and later uses add to it: .webp and then
    // .png gives both, without the five defaults. One value may hold several entries split at
    // commas, and an empty value gives an empty list, not a list with one empty string.
    const std::pair<std::vector<std::string>, List> cases[] = {
        {{}, List{".png", ".jpg", ".jpeg", ".gif", ".svg"}},
        {{"--asset-extensions", ".webp"}, List{".webp"}},
        {{"--asset-extensions", ".webp", "--asset-extensions", ".png"}, List{".webp", ".png"}},
        {{"--asset-extensions=.a,.b"}, List{".a", ".b"}},
        {{"--asset-extensions="}, List{}},
    };
    for (const auto& [flags, want] : cases) {
        // A new folder and new options for each case, so nothing an earlier run wrote or set can
        // influence the next.
        test::TempDir folder;
        auto docsInitFlags = std::make_shared<DocsInitOptions>();
        runWith(NewDocsInitCommand, docsInitFlags, flags, folder.path());
        EXPECT_EQ(docsInitFlags->assetExtensions, want);
    }
}

TEST(DocsInitFlags, EveryFlagReachesItsVariable) {
    test::TempDir folder;  // the command writes its velto.yaml here
    auto docsInitFlags = std::make_shared<DocsInitOptions>();
    runWith(NewDocsInitCommand, docsInitFlags,
            {"-n", "My API", "--slug", "my-api", "-d", "About", "-t", "a,b", "--tags", "c",
             "--docs-folder", "documentation", "--readme-path", "README.txt", "--no-prompt"},
            folder.path());
    EXPECT_EQ(docsInitFlags->name, "My API");
    EXPECT_EQ(docsInitFlags->slug, "my-api");
    EXPECT_EQ(docsInitFlags->description, "About");
    // The short and the long name feed the same list: -t a,b sets two entries and --tags c appends
    // the third.
    EXPECT_EQ(docsInitFlags->tags, (List{"a", "b", "c"}));
    EXPECT_EQ(docsInitFlags->docsFolder, "documentation");
    EXPECT_EQ(docsInitFlags->readmePath, "README.txt");
    EXPECT_TRUE(docsInitFlags->noPrompt);

    // A new run starts from the defaults again.
    runWith(NewDocsInitCommand, docsInitFlags, {}, folder.path());
    // The struct held "My API" and three tags until this run, so the empty values show a reset and
    // not merely untouched fields.
    EXPECT_EQ(docsInitFlags->name, "");
    EXPECT_EQ(docsInitFlags->tags, List{});
    EXPECT_FALSE(docsInitFlags->noPrompt);
}

TEST(PublishAndSpecFlags, BooleansReachTheirVariables) {
    test::TempDir folder;  // no velto.yaml: the runs stop before any request
    auto publishFlags = std::make_shared<PublishOptions>();
    runWith(NewDocsPublishCommand, publishFlags, {"-y", "--force-lock", "--force-upload"},
            folder.path());
    EXPECT_TRUE(publishFlags->yes);
    EXPECT_TRUE(publishFlags->forceLock);
    EXPECT_TRUE(publishFlags->forceUpload);

    // spec publish and spec delete declare the same pair of flags.
    auto specFlags = std::make_shared<SpecOptions>();
    runWith(NewSpecPublishCommand, specFlags, {"openapi.yaml", "--yes"}, folder.path());
    EXPECT_TRUE(specFlags->yes);
    EXPECT_FALSE(specFlags->forceLock);
    runWith(NewSpecDeleteCommand, specFlags, {"--force-lock"}, folder.path());
    // The publish run above left this true in the same struct; building and running the delete
    // command has to clear it.
    EXPECT_FALSE(specFlags->yes);
    EXPECT_TRUE(specFlags->forceLock);
}

// Pins the help table to the character: rows sorted by long name, flags without a short letter
// indented to line up with the others, and texts starting three blanks after the longest entry,
// --asset-extensions strings.
TEST(Tree, DocsInitFlagTable) {
    auto root = NewRootCommand();
    const cli::Command* init = root->findPath({"docs", "init"});
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(
        cli::FlagUsages(init->allFlags()),
        "      --api-spec-path string       OpenAPI file that docs publish uploads with the pages "
        "(default none)\n"
        "      --asset-extensions strings   Supported asset file extensions "
        "(comma-separated) (default [.png,.jpg,.jpeg,.gif,.svg])\n"
        "  -d, --description string         Service description\n"
        "      --docs-folder string         Custom documentation folder path (default is "
        "'docs')\n"
        "  -h, --help                       help for init\n"
        "  -n, --name string                Service name (human-readable display name)\n"
        "      --no-prompt                  Skip interactive prompts and use default values\n"
        "      --readme-path string         Custom README file path (default is "
        "'README.md')\n"
        "      --slug string                Service slug (URL-friendly identifier, defaults "
        "to current folder name)\n"
        "  -t, --tags strings               Tags for the service (comma-separated)\n");
}

TEST(SpecDiffFlags, ValuesAndGateFlagsReachTheirVariables) {
    test::TempDir folder;  // no files: the runs stop at the first read
    auto diffFlags = std::make_shared<SpecDiffOptions>();
    runWith(NewSpecDiffCommand, diffFlags, {}, folder.path());
    // With no words given, text is the one default here that is not empty or false.
    EXPECT_EQ(diffFlags->format, "text");
    EXPECT_EQ(diffFlags->failOn, "");
    EXPECT_FALSE(diffFlags->exitCode);
    // Gives one value as a separate word and the other after an equals sign, so both spellings are
    // covered.
    runWith(NewSpecDiffCommand, diffFlags,
            {"a.yaml", "b.yaml", "--format", "sarif", "--fail-on=warning", "--exit-code"},
            folder.path());
    EXPECT_EQ(diffFlags->format, "sarif");
    EXPECT_EQ(diffFlags->failOn, "warning");
    EXPECT_TRUE(diffFlags->exitCode);

    auto specFlags = std::make_shared<SpecOptions>();
    runWith(NewSpecPublishCommand, specFlags, {"openapi.yaml", "--fail-on-breaking"},
            folder.path());
    EXPECT_TRUE(specFlags->failOnBreaking);
    // Allowing and failing on breaking changes are separate switches; setting one must leave the
    // other alone.
    EXPECT_FALSE(specFlags->allowBreaking);
    auto publishFlags = std::make_shared<PublishOptions>();
    runWith(NewDocsPublishCommand, publishFlags, {"--check", "--allow-breaking"}, folder.path());
    EXPECT_TRUE(publishFlags->allowBreaking);
}

TEST(Tree, UsageLinesAndShortTexts) {
    // Each case holds the path below the root, the full usage line and the short text. The usage
    // line starts at the program's name and ends in [flags]; angle brackets mark an argument that
    // is required, square ones an optional argument.
    const std::tuple<std::vector<std::string>, std::string, std::string> cases[] = {
        {{"auth", "login"},
         "velto auth login [token] [name] [flags]",
         "Log in to VeltoDocs with an API token"},
        {{"auth", "list"}, "velto auth list [flags]", "List all stored API tokens"},
        {{"auth", "switch"}, "velto auth switch [name] [flags]", "Switch to a different API token"},
        {{"auth", "logout"}, "velto auth logout [name] [flags]", "Log out and remove an API token"},
        {{"docs", "init"},
         "velto docs init [flags]",
         "Initialize a VeltoDocs project in the current directory"},
        {{"docs", "publish"}, "velto docs publish [flags]", "Publish documentation to VeltoDocs"},
        {{"spec", "publish"},
         "velto spec publish <spec-path> [flags]",
         "Publish an OpenAPI specification to VeltoDocs"},
        {{"spec", "delete"},
         "velto spec delete [flags]",
         "Delete an OpenAPI specification from VeltoDocs"},
        {{"spec", "diff"},
         "velto spec diff [old-spec] <new-spec> [flags]",
         "Show what changed between two OpenAPI specifications and what it breaks"},
        {{"version"}, "velto version [flags]", "Print the version of velto"},
    };
    auto root = NewRootCommand();
    for (const auto& [path, use, shortText] : cases) {
        const cli::Command* c = root->findPath(path);
        // Stops the test here, since the next lines dereference the pointer; the usage line in the
        // message tells which command was not found.
        ASSERT_NE(c, nullptr) << use;
        EXPECT_EQ(cli::UseLine(*c), use);
        EXPECT_EQ(c->shortText(), shortText);
    }
}

TEST(Tree, VersionFlagPrintsTheVersionLine) {
    Output o;
    ASSERT_TRUE(run({"--version"}, o));
    // Unit tests are not stamped: the record still says "dev".
    EXPECT_EQ(o.out, "velto development version\n");
    // The version is the requested output, so it belongs on the output stream and nothing may
    // reach the error stream.
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace velto::cmd
