// The operating-system seam: what callers rely on is the kind of each path,
// "nothing there" told apart from a failure, and temporary files that never
// outlive their owner. Here the cases that need POSIX to set them up (links,
// pipes, modes, POSIX paths and variables); file_system_test.cpp holds those
// of every system.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/file_system.hpp"
#include "util/folders.hpp"
#include "util/hash.hpp"
#include "util/input_file.hpp"
#include "util/interrupt.hpp"
#include "util/temp_file.hpp"
#include "util/text.hpp"

namespace velto::util {
namespace {

namespace fs = std::filesystem;

TEST(StatPath, KindsSizesAndAbsence) {
    test::TempDir dir;
    dir.write("file.md", "12345");
    dir.mkdir("folder");
    fs::create_symlink("folder", dir.path() / "link");
    fs::create_symlink("gone", dir.path() / "dangling");

    struct Case {
        const char* name;
        Links links;
        FileKind kind;
    };
    const Case present[] = {
        {"file.md", Links::Follow, FileKind::Regular},
        {"folder", Links::Follow, FileKind::Folder},
        {"link", Links::Follow, FileKind::Folder},
        {"link", Links::DontFollow, FileKind::Link},
        {"dangling", Links::DontFollow, FileKind::Link},
    };
    for (const auto& c : present) {
        auto info = StatPath(dir.path() / c.name, c.links);
        ASSERT_TRUE(info) << c.name << ": " << info.error().text();
        EXPECT_EQ(info->kind, c.kind) << c.name;
    }
    EXPECT_EQ(StatPath(dir.path() / "file.md")->size, 5);

    // Absence is "no such file", through a dangling link too, and only the
    // checked look-up turns it into "none".
    for (const char* name : {"missing", "dangling"}) {
        auto info = StatPath(dir.path() / name);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().text(),
                  "stat " + (dir.path() / name).string() + ": no such file or directory");
        EXPECT_TRUE(IsNotFound(info.error()));
        auto checked = StatIfPresent(dir.path() / name);
        ASSERT_TRUE(checked);
        EXPECT_FALSE(checked->has_value());
    }
    // A path through a file is a failure, not an absence.
    auto through = StatIfPresent(dir.path() / "file.md" / "x");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().text(),
              "stat " + (dir.path() / "file.md" / "x").string() + ": not a directory");
}

TEST(IsWithinFolder, WholeElementsOnly) {
    struct Case {
        const char* folder;
        const char* path;
        bool within;
    } cases[] = {
        {"/p/proj", "/p/proj", true},       {"/p/proj", "/p/proj/docs/a.md", true},
        {"/p/proj/", "/p/proj/a.md", true}, {"/p/proj", "/p/project/a.md", false},
        {"/p/proj", "/p", false},           {"/p/proj", "/home/u/.config/velto/config.json", false},
        {"/", "/etc/passwd", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWithinFolder(c.folder, c.path), c.within) << c.folder << " " << c.path;
}

TEST(ResolvePath, FollowsEveryLink) {
    test::TempDir dir;
    dir.write("real/a.md", "a");
    fs::create_symlink("real", dir.path() / "alias");
    fs::create_symlink("real/a.md", dir.path() / "link.md");
    const fs::path real = fs::canonical(dir.path()) / "real/a.md";
    for (const char* name : {"real/a.md", "alias/a.md", "link.md", "alias/../real/./a.md"}) {
        auto resolved = ResolvePath(dir.path() / name);
        ASSERT_TRUE(resolved) << name << ": " << resolved.error().text();
        EXPECT_EQ(*resolved, real) << name;
    }
    fs::create_symlink("gone", dir.path() / "dangling");
    auto dangling = ResolvePath(dir.path() / "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_TRUE(IsNotFound(dangling.error()));
    EXPECT_EQ(dangling.error().text(),
              "realpath " + (dir.path() / "dangling").string() + ": no such file or directory");
}

TEST(WriteNewFile, RefusesAnythingInItsPlace) {
    test::TempDir dir;
    ASSERT_TRUE(WriteNewFile(dir.path() / "new.yaml", "a: 1\n"));
    EXPECT_EQ(dir.read("new.yaml"), "a: 1\n");

    // A file, and a link to a file that does not exist yet: nothing is
    // written, and nothing is written through the link.
    fs::create_symlink("target.yaml", dir.path() / "link.yaml");
    for (const char* name : {"new.yaml", "link.yaml"}) {
        auto again = WriteNewFile(dir.path() / name, "b: 2\n");
        ASSERT_FALSE(again);
        EXPECT_TRUE(IsAlreadyThere(again.error())) << again.error().text();
    }
    EXPECT_EQ(dir.read("new.yaml"), "a: 1\n");
    EXPECT_FALSE(fs::exists(dir.path() / "target.yaml"));
}

TEST(TempFile, RemovedUnlessMovedIntoPlace) {
    test::TempDir dir;
    std::string dropped;
    {
        auto temp = TempFile::Create((dir.path() / "page-").string(), ".md");
        ASSERT_TRUE(temp) << temp.error().text();
        dropped = temp->path();
        EXPECT_TRUE(dropped.starts_with((dir.path() / "page-").string()));
        EXPECT_TRUE(dropped.ends_with(".md"));
        EXPECT_EQ(fs::status(dropped).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(temp->write("text"));
    }
    EXPECT_FALSE(fs::exists(dropped));

    ASSERT_TRUE(WriteFileAtomic(dir.path() / "store.json", "{}", fs::perms::owner_read));
    EXPECT_EQ(dir.read("store.json"), "{}");
    EXPECT_EQ(fs::status(dir.path() / "store.json").permissions(), fs::perms::owner_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    auto missingFolder = TempFile::Create((dir.path() / "no" / "x-").string());
    ASSERT_FALSE(missingFolder);
    EXPECT_TRUE(missingFolder.error().text().starts_with("open " + (dir.path() / "no").string()));
}

// Only regular files are opened: a named pipe would make the open wait for
// a writer, and a device may never end. Neither may block the caller.
TEST(InputFile, OpenRegularRefusesAnythingElseWithoutBlocking) {
    test::TempDir dir;
    dir.write("page.md", "text");
    dir.mkdir("folder");
    fs::create_symlink("page.md", dir.path() / "link.md");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.md").c_str(), 0600), 0);

    for (const char* name : {"page.md", "link.md"}) {
        auto file = InputFile::OpenRegular((dir.path() / name).string());
        ASSERT_TRUE(file) << name << ": " << file.error().text();
        EXPECT_EQ(file->readAll(), "text");
    }
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case refused[] = {
        {(dir.path() / "pipe.md").string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {(dir.path() / "folder").string(), "is a directory"},
        {(dir.path() / "missing").string(), "no such file or directory"},
    };
    for (const auto& c : refused) {
        auto file = InputFile::OpenRegular(c.path);
        ASSERT_FALSE(file) << c.path;
        const char* op = c.reason.starts_with("no such") ? "open " : "read ";
        EXPECT_EQ(file.error().text(), op + c.path + ": " + c.reason);
    }
}

// An asset that is a named pipe fails at once instead of waiting for a
// writer; a huge one stops at an interrupt instead of being read to its end.
TEST(ComputeFileHash, RefusesPipesAndStopsAtAnInterrupt) {
    test::TempDir dir;
    const auto pipe = dir.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto piped = ComputeFileHash(pipe);
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error().text(), "read " + pipe.string() + ": not a regular file");

    auto big = dir.write("big.png", std::string(1000000, 'x'));
    RequestInterrupt(SIGTERM);
    auto hash = ComputeFileHash(big);
    ClearInterrupt();
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().text(), "interrupted");
}

TEST(UserCacheFolder, AbsoluteXdgCacheHomeElseTheHomesCache) {
    struct Case {
        std::optional<std::string> xdg;
        std::string folder;
    };
    const Case cases[] = {
        {"/var/cache/me", "/var/cache/me"},
        {"relative/cache", "/home/me/.cache"},  // invalid by the convention: ignored
        {"", "/home/me/.cache"},
        {std::nullopt, "/home/me/.cache"},
    };
    test::EnvGuard home("HOME", "/home/me");
    for (const Case& c : cases) {
        test::EnvGuard xdg("XDG_CACHE_HOME", c.xdg);
        auto folder = UserCacheFolder();
        ASSERT_TRUE(folder) << c.folder;
        EXPECT_EQ(folder->string(), c.folder);
    }
    test::EnvGuard noHome("HOME", std::nullopt);
    test::EnvGuard noXdg("XDG_CACHE_HOME", std::nullopt);
    EXPECT_FALSE(UserCacheFolder());
}

}  // namespace
}  // namespace velto::util
