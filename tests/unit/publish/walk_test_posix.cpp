// The walk where POSIX alone can set the scene: links, a path deeper than
// Windows' 260 characters, a named pipe, and an entry looked up after it
// vanished (Windows visits it from the listing, which already told all).
#include "publish/walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "publish/pages.hpp"
#include "support/temp_dir.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(WalkTree, EntryThatVanishesFailsTheWalk) {
    TempDir dir;
    dir.write("root/a", "");
    const auto doomed = dir.write("root/b", "");
    auto walked = walkTree((dir.path() / "root").string(), [&](const WalkEntry& entry) -> Status {
        if (entry.path.ends_with("/a")) fs::remove(doomed);
        return {};
    });
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().text(), "lstat " + doomed.string() + ": no such file or directory");
}

TEST(WalkTree, DeepTreesAndLinkSizes) {
    TempDir dir;
    std::string deep = "root";
    for (int i = 0; i < 300; ++i) deep += "/d";
    dir.write(deep + "/x.md", "x");
    dir.write("root/file.png", "12345");
    fs::create_symlink(dir.path() / "root/file.png", dir.path() / "root/link.png");
    std::int64_t linkSize = -1;
    int files = 0;
    auto walked = walkTree((dir.path() / "root").string(), [&](const WalkEntry& entry) -> Status {
        if (!entry.isFolder) ++files;
        if (entry.path.ends_with("link.png")) linkSize = entry.size;
        return {};
    });
    ASSERT_TRUE(walked) << walked.error().text();
    EXPECT_EQ(files, 3);
    EXPECT_EQ(linkSize, 5);
}

// A walk that needs no file details visits the wanted plain files its
// listings show without looking them up; a link to a file is still looked
// up, to learn what it names.
// Many folders, read ahead on several threads, still come out depth first
// with each folder's names in byte order: the order of the paths compared
// name by name. The names are the ones byte order and a naive comparison of
// whole paths disagree on ("a-b" sorts before "a/" as a path, after "a" as a
// name), upper case, non-ASCII bytes and a leading dot.
TEST(WalkTree, ManyFoldersComeOutInLexicalOrder) {
    TempDir dir;
    const std::vector<std::string> names = {"a", "a-b", "a.md", "B", "\xc3\xa9", ".h", "z 1", "_"};
    std::vector<std::vector<std::string>> expected;
    // Three levels of folders under every name: 8 + 64 + 512 folders.
    std::vector<std::vector<std::string>> level = {{}};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<std::vector<std::string>> next;
        for (const auto& folder : level)
            for (const std::string& name : names) {
                auto child = folder;
                child.push_back(name);
                next.push_back(child);
            }
        level = std::move(next);
        for (const auto& folder : level) expected.push_back(folder);
    }
    for (const auto& folder : level) {
        std::string path = "root";
        for (const auto& name : folder) path += "/" + name;
        dir.mkdir(path);
        for (const char* file : {"x.md", "X.md", "x-.md"}) {
            dir.write(path + "/" + file, "");
            auto entry = folder;
            entry.push_back(file);
            expected.push_back(entry);
        }
    }
    std::sort(expected.begin(), expected.end());
    const std::string root = (dir.path() / "root").string();
    for (FileDetail detail : {FileDetail::LookedUp, FileDetail::ListingOnly}) {
        std::vector<std::vector<std::string>> seen;
        auto walked = walkTree(
            root,
            [&](const WalkEntry& entry) -> Status {
                if (entry.path == root) return {};
                std::vector<std::string> parts;
                for (const auto& part : fs::path(entry.path.substr(root.size() + 1)))
                    parts.push_back(part.string());
                seen.push_back(std::move(parts));
                return {};
            },
            [](std::string_view name) { return name.ends_with(".md"); }, detail);
        ASSERT_TRUE(walked) << walked.error().text();
        ASSERT_EQ(seen.size(), expected.size());
        EXPECT_TRUE(seen == expected);
    }

    // A visitor's error deep in the tree ends the walk right there.
    int visits = 0;
    auto stopped = walkTree(root, [&](const WalkEntry&) -> Status {
        return ++visits == 1000 ? Fail("enough") : Status{};
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "enough");
    EXPECT_EQ(visits, 1000);
}

TEST(WalkTree, ListingOnlyLooksUpNothingButLinks) {
    TempDir dir;
    dir.write("root/sub/a.md", "aaa");
    dir.write("root/skip.txt", "");
    fs::create_symlink(dir.path() / "root/sub/a.md", dir.path() / "root/link.md");
    struct Seen {
        std::string path;
        bool isRegular, isLink, identified;
        std::int64_t size;
    };
    for (FileDetail detail : {FileDetail::LookedUp, FileDetail::ListingOnly}) {
        std::vector<Seen> seen;
        auto walked = walkTree(
            (dir.path() / "root").string(),
            [&](const WalkEntry& entry) -> Status {
                if (!entry.isFolder)
                    seen.push_back({fs::path(entry.path).filename().string(), entry.isRegular,
                                    entry.isLink, entry.identity.has_value(), entry.size});
                return {};
            },
            [](std::string_view name) { return name.ends_with(".md"); }, detail);
        ASSERT_TRUE(walked) << walked.error().text();
        const bool full = detail == FileDetail::LookedUp;
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].path, "link.md");
        EXPECT_TRUE(seen[0].isLink && seen[0].isRegular && seen[0].identified);
        EXPECT_EQ(seen[0].size, 3);
        EXPECT_EQ(seen[1].path, "a.md");
        EXPECT_TRUE(seen[1].isRegular && !seen[1].isLink);
        EXPECT_EQ(seen[1].identified, full);
        EXPECT_EQ(seen[1].size, full ? 3 : 0);
    }
}

TEST(ReadMarkdownFiles, NamedPipeIsRefusedNotWaitedOn) {
    TempDir dir;
    dir.mkdir("docs");
    ASSERT_EQ(::mkfifo((dir.path() / "docs/pipe.md").c_str(), 0600), 0);
    auto pages = readMarkdownFiles(dir.path().string(), "docs");
    ASSERT_FALSE(pages);
    const std::string path = (dir.path() / "docs/pipe.md").string();
    EXPECT_EQ(pages.error().text(), "error walking docs directory: failed to read file " + path +
                                        ": read " + path + ": not a regular file");
}

}  // namespace
}  // namespace velto::publish
