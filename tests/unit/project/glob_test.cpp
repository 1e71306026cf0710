// The glob patterns of config.exclude and check.ignore.
#include <gtest/gtest.h>

#include "project/glob.hpp"

namespace velto::project {
namespace {

TEST(Glob, MatchesPathsAndTheFoldersTheyLieIn) {
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        // A name anywhere, and everything inside a folder of that name.
        {"*.zip", "docs/files/a.zip", true},
        {"*.zip", "docs/files/a.zip.md", false},
        {"includes", "docs/en/includes/part.md", true},
        {"includes", "docs/en/includes.md", false},
        // From the project folder.
        {"docs/includes/**", "docs/includes/a/b.md", true},
        {"docs/includes", "docs/includes/a/b.md", true},
        {"docs/includes/", "docs/includes/b.md", true},
        {"/docs/*.md", "docs/a.md", true},
        {"./docs/*.md", "docs/a.md", true},
        {"docs/*.md", "docs/guide/a.md", false},
        {"docs/*.md", "other/docs/a.md", false},
        // "**" crosses folders, and "**/" may match none.
        {"**/includes/*.md", "includes/a.md", true},
        {"**/includes/*.md", "docs/x/includes/a.md", true},
        {"docs/**/a.md", "docs/a.md", true},
        {"docs/**/a.md", "docs/x/y/a.md", true},
        {"docs/**.md", "docs/x/y/a.md", true},
        {"docs/a?.md", "docs/ab.md", true},
        {"docs/a?.md", "docs/a/.md", false},
        {"/dotnet/api/*", "/dotnet/api/system.string", true},
        {"dotnet/api/*", "dotnet/api/system.string", true},
        {"", "docs/a.md", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesGlob(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

TEST(Glob, ManyStarsStayCheap) {
    // A pattern that backtracking would take exponential time over.
    const std::string pattern = std::string(40, '*').insert(20, "a") + "b";
    EXPECT_FALSE(matchesGlob(pattern, std::string(200, 'a')));
}

}  // namespace
}  // namespace velto::project
