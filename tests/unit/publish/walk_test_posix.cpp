#include "publish/walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "publish/pages.hpp"
#include "support/cwd_guard.hpp"
#include "support/temp_dir.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(WalkTree, ReportsFoldersBeforeTheirEntriesInByteOrder) {
    TempDir dir;
    dir.write("root/b.md", "");
    dir.write("root/a.md", "");
    dir.write("root/a/c.md", "");
    dir.write("root/B", "");
    const std::string root = (dir.path() / "root").string();
    std::vector<std::string> seen;
    auto walked = walkTree(root + "/./", [&](const WalkEntry& entry) -> Status {
        seen.push_back(entry.path.substr(root.size()) + (entry.isFolder ? "/" : ""));
        return {};
    });
    ASSERT_TRUE(walked) << walked.error().text();
    EXPECT_EQ(seen, (std::vector<std::string>{"/", "/B", "/a/", "/a/c.md", "/a.md", "/b.md"}));
}

TEST(WalkTree, VisitorErrorEndsTheWalk) {
    TempDir dir;
    dir.write("root/a", "");
    dir.write("root/b", "");
    int visits = 0;
    auto walked = walkTree((dir.path() / "root").string(), [&](const WalkEntry& entry) -> Status {
        ++visits;
        if (!entry.isFolder) return Fail("stop");
        return {};
    });
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().text(), "stop");
    EXPECT_EQ(visits, 2);
}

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

TEST(ReadMarkdownFiles, NamedPipeIsRefusedNotWaitedOn) {
    TempDir dir;
    dir.mkdir("docs");
    ASSERT_EQ(::mkfifo((dir.path() / "docs/pipe.md").c_str(), 0600), 0);
    test::CwdGuard cwd(dir.path());
    auto pages = readMarkdownFiles("docs");
    ASSERT_FALSE(pages);
    const std::string path = (dir.path() / "docs/pipe.md").string();
    EXPECT_EQ(pages.error().text(), "error walking docs directory: failed to read file " + path +
                                        ": read " + path + ": not a regular file");
}

}  // namespace
}  // namespace velto::publish
