// Pages where POSIX alone can set the scene: names that are not UTF-8,
// links to folders and links that lead nowhere, a folder nobody may read,
// and failures worded with POSIX paths.
#include "publish/pages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> pathsOf(const std::vector<api::Page>& pages) {
    std::vector<std::string> paths;
    for (const auto& page : pages) paths.push_back(page.FilePath);
    return paths;
}

// Entries are ordered by name within each folder, not by whole path: folder "a" comes before
// "a.md", so docs/a/c.md precedes docs/a.md, although "." sorts before "/" in a plain string
// comparison. The name starting with byte 0xFF comes last, so bytes compare as unsigned.
TEST(ReadMarkdownFiles, WalksInLexicalOrderWithPathsFromTheCurrentFolder) {
    TempDir dir;
    dir.write("docs/b.md", "# B\n");
    dir.write("docs/a.md", "no heading");
    dir.write("docs/a/c.md", "# C\n");
    // The upper-case extension keeps this file out, as the expected list shows.
    dir.write("docs/Guide.MD", "# Not a page\n");
    dir.write("docs/img/logo.png", "png");
    dir.write("docs/with space.md", "");
    dir.write("docs/\xFF\xFEodd.md", "x");

    auto pages = readMarkdownFiles(dir.path().string(), (dir.path() / "docs").string());
    ASSERT_TRUE(pages) << pages.error().text();
    EXPECT_EQ(pathsOf(*pages),
              (std::vector<std::string>{"docs/a/c.md", "docs/a.md", "docs/b.md",
                                        "docs/with space.md", "docs/\xFF\xFEodd.md"}));
    EXPECT_EQ((*pages)[0].Title, "C");
    EXPECT_EQ((*pages)[1].Title, "A");
    // An empty file is still a page, with its title taken from its name.
    EXPECT_EQ((*pages)[3].Markdown, "");
    EXPECT_EQ((*pages)[3].Title, "With Space");
    for (const auto& page : *pages) EXPECT_EQ(page.Order, 0);
}

TEST(ReadMarkdownFiles, SymbolicLinksToFoldersAreNotEntered) {
    TempDir dir;
    dir.write("docs/a.md", "a");
    // This link leads back to the folder that holds it, so entering it would repeat the walk
    // inside itself.
    fs::create_directory_symlink(dir.path() / "docs", dir.path() / "docs/loop");
    // The name ends like a page's, but the target is a folder, so it must be neither read as a
    // file nor entered.
    fs::create_directory_symlink(dir.path() / "docs", dir.path() / "docs/loop.md");
    dir.write("elsewhere/e.md", "e");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "linked");

    auto pages = readMarkdownFiles(dir.path().string(), "docs");
    ASSERT_TRUE(pages) << pages.error().text();
    EXPECT_EQ(pathsOf(*pages), (std::vector<std::string>{"docs/a.md"}));

    // A documentation folder that is itself a link is still walked.
    auto linked = readMarkdownFiles(dir.path().string(), "linked");
    ASSERT_TRUE(linked) << linked.error().text();
    // The path keeps the link's own name, "linked", not that of the folder it leads to.
    EXPECT_EQ(pathsOf(*linked), (std::vector<std::string>{"linked/e.md"}));
}

TEST(ReadMarkdownFiles, FailuresEndTheWalkWithTheirText) {
    TempDir dir;
    const std::string root = dir.path().string();

    dir.write("dangling/a.md", "a");
    // The good page a.md is walked first, yet one unreadable entry fails the whole call, so the
    // caller gets no partial list.
    fs::create_symlink(dir.path() / "missing.md", dir.path() / "dangling/b.md");
    auto dangling = readMarkdownFiles(dir.path().string(), "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().text(), "error walking docs directory: failed to read file " + root +
                                           "/dangling/b.md: open " + root +
                                           "/dangling/b.md: no such file or directory");

    dir.mkdir("looping");
    // A relative target is resolved from the link's own folder, so this link points to itself and
    // opening it fails with the system's loop error.
    fs::create_symlink("self.md", dir.path() / "looping/self.md");
    auto looping = readMarkdownFiles(dir.path().string(), "looping");
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().text(), "error walking docs directory: failed to read file " + root +
                                          "/looping/self.md: open " + root +
                                          "/looping/self.md: too many levels of symbolic links");

    auto missing = readMarkdownFiles(dir.path().string(), "nowhere");
    ASSERT_FALSE(missing);
    // A missing start folder fails at lstat, before any file is opened, so its text lacks the
    // "failed to read file" part of the two cases above.
    EXPECT_EQ(missing.error().text(), "error walking docs directory: lstat " + root +
                                          "/nowhere: no such file or directory");
}

TEST(ReadMarkdownFiles, UnreadableFolderFails) {
    // The superuser can list a folder whatever its permission bits say, so the failure expected
    // below would not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    dir.write("docs/locked/x.md", "x");
    // The parent docs stays readable, so the error arises partway through the walk and names the
    // locked folder rather than a file in it.
    fs::permissions(dir.path() / "docs/locked", fs::perms::none);
    auto pages = readMarkdownFiles(dir.path().string(), "docs");
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().text(), "error walking docs directory: open " + dir.path().string() +
                                        "/docs/locked: permission denied");
}

TEST(ProcessReadmeFile, BuildsTheReadmePage) {
    TempDir dir;
    dir.write("README.md", "intro only\r\n");
    dir.write("-.md", "no heading");
    dir.write("doc/Read Me.md", "\xEF\xBB\xBF# Hello\n");

    // The first argument is where the file is read from, the second the path the page is published
    // under.
    auto plain = processReadmeFile((dir.path() / "README.md").string(), "README.md");
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(plain->FilePath, "README.md");
    EXPECT_EQ(plain->Title, "README");
    EXPECT_EQ(plain->Markdown, "intro only\r\n");
    // The README is given order -1, where pages from the folder walk get 0.
    EXPECT_EQ(plain->Order, -1);

    auto dash = processReadmeFile((dir.path() / "-.md").string(), "-.md");
    ASSERT_TRUE(dash);
    // The name "-.md" leaves no words for a title, so the fixed "Introduction" stands in for the
    // empty one.
    EXPECT_EQ(dash->Title, "Introduction");

    // A byte-order mark before the "#" keeps the first line from being a heading.
    auto nested = processReadmeFile((dir.path() / "doc/Read Me.md").string(), "doc\\Read Me.md");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->FilePath, "doc/Read Me.md");
    EXPECT_EQ(nested->Title, "Read Me");

    auto missing = processReadmeFile((dir.path() / "NOPE.md").string(), "NOPE.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "failed to read README: open " + dir.path().string() +
                                          "/NOPE.md: no such file or directory");
}

}  // namespace
}  // namespace velto::publish
