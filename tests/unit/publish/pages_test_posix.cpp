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

TEST(ExtractTitle, HeadingOrFileName) {
    struct Case {
        const char* text;
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"## Sub\n# Getting Started\n", "x.md", "Getting Started"},
        {"# Title\r\nbody", "x.md", "Title\r"},
        {"# Spaces   \n", "x.md", "Spaces   "},
        {"#\n\nWelcome\n", "x.md", "Welcome"},
        {"#NoSpace\n", "docs/getting-started.md", "Getting Started"},
        {"", "docs/api_reference.md", "Api Reference"},
        {"", "beta--release_notes.md", "Beta Release Notes"},
        {"", "README.md", "README"},
        {"", "docs\\faq.md", "Faq"},
        {"", ".md", ""},
        {"", "-.md", ""},
        {"", "docs/\xC3\xA9t\xC3\xA9-notes.md", "\xC3\xA9t\xC3\xA9 Notes"},
        {"text\n# Late heading", "x.md", "Late heading"},
        // Front matter names the title; lines in code or front matter are
        // not headings, and a page left without one is named by its file.
        {"---\ntitle: From YAML\n---\n# Heading\n", "x.md", "From YAML"},
        {"---\ntitle: \"Quoted: yes\"\n---\n", "x.md", "Quoted: yes"},
        {"---\n# note\nx: 1\n---\n# Heading\n", "x.md", "Heading"},
        {"```sh\n# Using the top-level API:\n```\n# Real\n", "x.md", "Real"},
        {"Intro.\n\n    # indented comment\n", "docs/shell-notes.md", "Shell Notes"},
        {"<!--\n# Old title\n-->\n# New title\n", "x.md", "New title"},
        {"Use `x` here.\n# Title  \r\n", "x.md", "Title  \r"},
    };
    for (const auto& c : cases) EXPECT_EQ(extractTitle(c.text, c.path), c.title) << c.path;
}

TEST(ReadMarkdownFiles, WalksInLexicalOrderWithPathsFromTheCurrentFolder) {
    TempDir dir;
    dir.write("docs/b.md", "# B\n");
    dir.write("docs/a.md", "no heading");
    dir.write("docs/a/c.md", "# C\n");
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
    EXPECT_EQ((*pages)[3].Markdown, "");
    EXPECT_EQ((*pages)[3].Title, "With Space");
    for (const auto& page : *pages) EXPECT_EQ(page.Order, 0);
}

TEST(ListMarkdownFiles, MorePageExtensionsMakeMorePages) {
    TempDir dir;
    for (const char* file :
         {"docs/a.md", "docs/b.mdx", "docs/c.MDX", "docs/d.markdown", "docs/e.txt"})
        dir.write(file, "# x");
    auto names = [&](const std::vector<std::string>& extensions) {
        std::vector<std::string> out;
        for (const auto& page :
             listMarkdownFiles(dir.path().string(), "docs", {}, false, extensions).pages)
            out.push_back(page.FilePath);
        return out;
    };
    EXPECT_EQ(names({}), (std::vector<std::string>{"docs/a.md"}));
    EXPECT_EQ(names({".mdx", "markdown"}),
              (std::vector<std::string>{"docs/a.md", "docs/b.mdx", "docs/d.markdown"}));
}

TEST(ReadMarkdownFiles, KeepsBytesUnchanged) {
    TempDir dir;
    const std::string text = "\xEF\xBB\xBF# Title\r\nline\r\n\x80\xFF";
    dir.write("docs/p.md", text);
    auto pages = readMarkdownFiles(dir.path().string(), "docs");
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ((*pages)[0].Markdown, text);
    EXPECT_EQ((*pages)[0].FilePath, "docs/p.md");
}

TEST(ReadMarkdownFiles, CurrentFolderAndSingleFile) {
    TempDir dir;
    dir.write("README.md", "# R\n");
    dir.write("notes.txt", "x");
    dir.write("docs/x.md", "x");

    auto all = readMarkdownFiles(dir.path().string(), dir.path().string());
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_EQ(pathsOf(*all), (std::vector<std::string>{"README.md", "docs/x.md"}));

    auto single = readMarkdownFiles(dir.path().string(), (dir.path() / "README.md").string());
    ASSERT_TRUE(single) << single.error().text();
    EXPECT_EQ(pathsOf(*single), (std::vector<std::string>{"README.md"}));

    auto other = readMarkdownFiles(dir.path().string(), (dir.path() / "notes.txt").string());
    ASSERT_TRUE(other) << other.error().text();
    EXPECT_TRUE(other->empty());
}

TEST(ReadMarkdownFiles, SymbolicLinksToFoldersAreNotEntered) {
    TempDir dir;
    dir.write("docs/a.md", "a");
    fs::create_directory_symlink(dir.path() / "docs", dir.path() / "docs/loop");
    fs::create_directory_symlink(dir.path() / "docs", dir.path() / "docs/loop.md");
    dir.write("elsewhere/e.md", "e");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "linked");

    auto pages = readMarkdownFiles(dir.path().string(), "docs");
    ASSERT_TRUE(pages) << pages.error().text();
    EXPECT_EQ(pathsOf(*pages), (std::vector<std::string>{"docs/a.md"}));

    // A documentation folder that is itself a link is still walked.
    auto linked = readMarkdownFiles(dir.path().string(), "linked");
    ASSERT_TRUE(linked) << linked.error().text();
    EXPECT_EQ(pathsOf(*linked), (std::vector<std::string>{"linked/e.md"}));
}

TEST(ReadMarkdownFiles, FailuresEndTheWalkWithTheirText) {
    TempDir dir;
    const std::string root = dir.path().string();

    dir.write("dangling/a.md", "a");
    fs::create_symlink(dir.path() / "missing.md", dir.path() / "dangling/b.md");
    auto dangling = readMarkdownFiles(dir.path().string(), "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().text(), "error walking docs directory: failed to read file " + root +
                                           "/dangling/b.md: open " + root +
                                           "/dangling/b.md: no such file or directory");

    dir.mkdir("looping");
    fs::create_symlink("self.md", dir.path() / "looping/self.md");
    auto looping = readMarkdownFiles(dir.path().string(), "looping");
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().text(), "error walking docs directory: failed to read file " + root +
                                          "/looping/self.md: open " + root +
                                          "/looping/self.md: too many levels of symbolic links");

    auto missing = readMarkdownFiles(dir.path().string(), "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "error walking docs directory: lstat " + root +
                                          "/nowhere: no such file or directory");
}

TEST(ReadMarkdownFiles, UnreadableFolderFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    dir.write("docs/locked/x.md", "x");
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

    auto plain = processReadmeFile((dir.path() / "README.md").string(), "README.md");
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(plain->FilePath, "README.md");
    EXPECT_EQ(plain->Title, "README");
    EXPECT_EQ(plain->Markdown, "intro only\r\n");
    EXPECT_EQ(plain->Order, -1);

    auto dash = processReadmeFile((dir.path() / "-.md").string(), "-.md");
    ASSERT_TRUE(dash);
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
