// The walk's order and its ending, alike on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "publish/walk.hpp"
#include "support/temp_dir.hpp"

namespace velto::publish {
namespace {

using test::TempDir;

// The dot sorts before the slash, so comparing whole paths would put a.md ahead of a/c.md.
// Comparing name by name puts a, with its entries, first.
TEST(WalkTree, ReportsFoldersBeforeTheirEntriesInByteOrder) {
    TempDir dir;
    dir.write("root/b.md", "");
    dir.write("root/a.md", "");
    dir.write("root/a/c.md", "");
    dir.write("root/B", "");
    const std::string root = (dir.path() / "root").string();
    std::vector<std::string> seen;
    // The visited paths must come without the trailing "/./", or cutting off root's length would
    // leave more than "/" for the root itself.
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
    // The root folder, then a, whose error keeps b from being visited.
    EXPECT_EQ(visits, 2);
}

}  // namespace
}  // namespace velto::publish
