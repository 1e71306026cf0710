#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "cmd/flags.hpp"
#include "cmd/root.hpp"

namespace velto::cmd {
namespace {

struct Output {
    std::string out;
    std::string err;
    cli::Streams streams() {
        return {[this](std::string_view s) { out += s; }, [this](std::string_view s) { err += s; }};
    }
};

Status run(const std::vector<std::string>& words, Output& o) {
    return Run(words, o.streams());
}

using List = std::vector<std::string>;

TEST(DocsInitFlags, ListFlagsReplaceThenAppend) {
    const std::pair<std::vector<std::string>, List> cases[] = {
        {{}, List{".png", ".jpg", ".jpeg", ".gif", ".svg"}},
        {{"--asset-extensions", ".webp"}, List{".webp"}},
        {{"--asset-extensions", ".webp", "--asset-extensions", ".png"}, List{".webp", ".png"}},
        {{"--asset-extensions=.a,.b"}, List{".a", ".b"}},
        {{"--asset-extensions="}, List{}},
    };
    for (const auto& [flags, want] : cases) {
        std::vector<std::string> words = {"docs", "init"};
        words.insert(words.end(), flags.begin(), flags.end());
        Output o;
        (void)run(words, o);  // the handler's own result does not matter here
        EXPECT_EQ(docsInitFlags.assetExtensions, want);
    }
}

TEST(DocsInitFlags, EveryFlagReachesItsVariable) {
    Output o;
    (void)run(
        {"docs", "init", "-n", "My API", "--slug", "my-api", "-d", "About", "-t", "a,b", "--tags",
         "c", "--docs-folder", "documentation", "--readme-path", "README.txt", "--no-prompt"},
        o);
    EXPECT_EQ(docsInitFlags.name, "My API");
    EXPECT_EQ(docsInitFlags.slug, "my-api");
    EXPECT_EQ(docsInitFlags.description, "About");
    EXPECT_EQ(docsInitFlags.tags, (List{"a", "b", "c"}));
    EXPECT_EQ(docsInitFlags.docsFolder, "documentation");
    EXPECT_EQ(docsInitFlags.readmePath, "README.txt");
    EXPECT_TRUE(docsInitFlags.noPrompt);

    // A new run starts from the defaults again.
    (void)run({"docs", "init"}, o);
    EXPECT_EQ(docsInitFlags.name, "");
    EXPECT_EQ(docsInitFlags.tags, List{});
    EXPECT_FALSE(docsInitFlags.noPrompt);
}

TEST(PublishAndSpecFlags, BooleansReachTheirVariables) {
    Output o;
    (void)run({"docs", "publish", "-y", "--force-lock", "--force-upload"}, o);
    EXPECT_TRUE(publishFlags.yes);
    EXPECT_TRUE(publishFlags.forceLock);
    EXPECT_TRUE(publishFlags.forceUpload);

    // spec publish and spec delete share one pair of variables.
    (void)run({"spec", "publish", "openapi.yaml", "--yes"}, o);
    EXPECT_TRUE(specFlags.yes);
    EXPECT_FALSE(specFlags.forceLock);
    (void)run({"spec", "delete", "--force-lock"}, o);
    EXPECT_FALSE(specFlags.yes);
    EXPECT_TRUE(specFlags.forceLock);
}

TEST(Tree, DocsInitFlagTable) {
    auto root = NewRootCommand();
    const cli::Command* init = root->findPath({"docs", "init"});
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(cli::FlagUsages(init->allFlags()),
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

TEST(Tree, UsageLinesAndShortTexts) {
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
        {{"version"}, "velto version [flags]", "Print the version of velto"},
    };
    auto root = NewRootCommand();
    for (const auto& [path, use, shortText] : cases) {
        const cli::Command* c = root->findPath(path);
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
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace velto::cmd
