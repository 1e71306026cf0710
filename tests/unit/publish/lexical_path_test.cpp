/*
 * Checks path functions that work on text alone, so none of the paths needs to exist: cleaning,
 * splitting, relating two paths and finding an extension.
 */
#include "publish/lexical_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velto::publish {
namespace {

TEST(CleanPath, FollowsLexicalRules) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A ".." with nothing left to cancel stays in a relative path ("a/../.." gives "..") but
    // vanishes at the root.
    const Case cases[] = {
        {"", "."},           {".", "."},         {"a/./b", "a/b"},       {"a//b/", "a/b"},
        {"a/b/../c", "a/c"}, {"../a", "../a"},   {"a/../..", ".."},      {"/../a", "/a"},
        {"/", "/"},          {"./docs", "docs"}, {"a/b/../../..", ".."}, {"/x/./docs/", "/x/docs"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
    // The flag makes backslashes separators, and the result comes back with forward slashes.
    EXPECT_EQ(cleanPath("a\\b\\..\\c", true), "a/c");
    EXPECT_EQ(cleanPath("a\\b", false), "a\\b");
}

TEST(DirAndBase, SplitAtLastSeparator) {
    EXPECT_EQ(dirOf("docs/guide/setup.md"), "docs/guide");
    // Without a separator the folder is ".", not empty.
    EXPECT_EQ(dirOf("README.md"), ".");
    EXPECT_EQ(dirOf("/a.md"), "/");
    EXPECT_EQ(dirOf("docs\\x.md", true), "docs");
    EXPECT_EQ(baseOf("docs/guide/setup.md"), "setup.md");
    EXPECT_EQ(baseOf("docs\\x.md", true), "x.md");
}

TEST(RelativePath, FormsLexicalPathsOrRefuses) {
    struct Case {
        const char* base;
        const char* target;
        std::optional<std::string> out;
    };
    // From "docs" to "../.." takes one step out of docs plus two more. From "../x" to "docs" the
    // way back needs a folder name the text lacks, hence nullopt.
    const Case cases[] = {
        {"docs/guide", "docs/api", "../api"},
        {"docs/guide", "docs/guide/sub", "sub"},
        {"docs/guide", "docs", ".."},
        {".", "docs", "docs"},
        {"docs", ".", ".."},
        {"docs", "../..", "../../.."},
        {"/home/u/p", "/home/u/p/docs/a.md", "docs/a.md"},
        {"a", "a", "."},
        {"../x", "docs", std::nullopt},
        {"docs", "/abs", std::nullopt},
        {"/abs", "docs", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativePath(c.base, c.target), c.out) << c.base << " -> " << c.target;
}

TEST(ExtensionOf, TakesLastElementFromLastDot) {
    EXPECT_EQ(extensionOf("docs/a.b/c"), "");
    EXPECT_EQ(extensionOf("docs/a.tar.gz"), ".gz");
    // A trailing dot yields ".", distinct from the empty result for no dot.
    EXPECT_EQ(extensionOf("docs/trailing."), ".");
    EXPECT_EQ(extensionOf("docs/.md"), ".md");
    EXPECT_EQ(extensionOf("noext"), "");
}

}  // namespace
}  // namespace velto::publish
