// Pages found and titled alike on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include "publish/pages.hpp"
#include "support/temp_dir.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Keeps the order of the pages, so comparing the result checks the order of the walk as well as
// what it found.
std::vector<std::string> pathsOf(const std::vector<api::Page>& pages) {
    std::vector<std::string> paths;
    for (const auto& page : pages) paths.push_back(page.FilePath);
    return paths;
}

// A level-one heading wins wherever it stands in the text, and "## Sub" does not count as one.
// Without a heading the title comes from the last part of the path, split at either slash: the
// extension goes, runs of "-" and "_" become one space and words get a capital, so
// "beta--release_notes.md" gives "Beta Release Notes".
TEST(ExtractTitle, HeadingOrFileName) {
    struct Case {
        const char* text;
        const char* path;
        const char* title;
    };
    // Trailing spaces and a carriage return stay in a heading's title, and a lone "#" takes its
    // title from the next line with text. A name with nothing left after the split, such as
    // "-.md", gives an empty title rather than an error.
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

TEST(ListMarkdownFiles, MorePageExtensionsMakeMorePages) {
    TempDir dir;
    for (const char* file :
         {"docs/a.md", "docs/b.mdx", "docs/c.MDX", "docs/d.markdown", "docs/e.txt"})
        dir.write(file, "# x");
    // Returns the paths found when these extensions are accepted on top of the default.
    auto names = [&](const std::vector<std::string>& extensions) {
        std::vector<std::string> out;
        for (const auto& page :
             listMarkdownFiles(dir.path().string(), "docs", {}, false, extensions).pages)
            out.push_back(page.FilePath);
        return out;
    };
    EXPECT_EQ(names({}), (std::vector<std::string>{"docs/a.md"}));
    // An extension may be given with or without its dot, and ".md" stays accepted beside the added
    // ones. Matching is case-sensitive, so ".mdx" leaves docs/c.MDX out.
    EXPECT_EQ(names({".mdx", "markdown"}),
              (std::vector<std::string>{"docs/a.md", "docs/b.mdx", "docs/d.markdown"}));
}

TEST(ReadMarkdownFiles, KeepsBytesUnchanged) {
    TempDir dir;
    // A byte-order mark, a CRLF ending and two bytes that are not valid UTF-8: text-mode reading,
    // newline conversion or re-encoding would each change this string.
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
    // A publish names its root with forward slashes on every system.
    const std::string root = dir.path().generic_string();

    // With the root itself as the folder, paths carry no folder prefix, and README.md is listed
    // like any other page.
    auto all = readMarkdownFiles(root, root);
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_EQ(pathsOf(*all), (std::vector<std::string>{"README.md", "docs/x.md"}));

    auto single = readMarkdownFiles(root, root + "/README.md");
    ASSERT_TRUE(single) << single.error().text();
    EXPECT_EQ(pathsOf(*single), (std::vector<std::string>{"README.md"}));

    // A single file without a page extension is a success with no pages, not a failure.
    auto other = readMarkdownFiles(root, root + "/notes.txt");
    ASSERT_TRUE(other) << other.error().text();
    EXPECT_TRUE(other->empty());
}

}  // namespace
}  // namespace velto::publish
