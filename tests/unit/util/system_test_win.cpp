// The Windows side of util: names in UTF-8 whatever the code page, the path
// rules, the profile folder, temporary files and the lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "util/file_lock.hpp"
#include "util/file_system.hpp"
#include "util/folders.hpp"
#include "util/hash.hpp"
#include "util/input_file.hpp"
#include "util/path.hpp"
#include "util/path_text.hpp"
#include "util/temp_file.hpp"
#include "util/time.hpp"

namespace velto::util {
namespace {

namespace fs = std::filesystem;

// "Grüße – 文書.md": Latin, a dash and CJK, none of it in a Western code page
// all at once.
const std::string kName =
    "Gr\xc3\xbc\xc3\x9f"
    "e \xe2\x80\x93 \xe6\x96\x87\xe6\x9b\xb8.md";

// Each row is one spelling of a path. A drive letter refuses the path even without a separator
// after the colon, since c:docs means docs under whatever folder is current on drive C. One
// leading separator of either kind is enough to refuse, while the empty path passes as staying
// inside.
TEST(WindowsPaths, DrivesSharesAndLeadingSeparatorsLeaveTheProject) {
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
        {"C:\\docs", true},       {"C:/docs", true},
        {"c:docs", true},         {"\\\\server\\share", true},
        {"//server/share", true}, {"\\docs", true},
        {"/docs", true},          {"docs\\guides", false},
        {"docs/guides", false},   {"..\\docs", true},
        {"README.md", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPathTraversingParent(c.path), c.refused) << c.path;
}

TEST(WindowsNames, Utf8NamesReachTheFileUnchanged) {
    test::TempDir dir;
    const std::string folder = PathToUtf8(dir.path());
    const std::string file = folder + "\\" + kName;
    // The name goes in as UTF-8 bytes, and the calls below each have to find the same file from
    // those same bytes.
    ASSERT_TRUE(WriteNewFile(file, "hello"));
    // The name the system stored is the one given, not its bytes read in a
    // code page.
    EXPECT_TRUE(fs::exists(dir.path() / PathFromUtf8(kName)));

    auto names = ListFolder(folder);
    ASSERT_TRUE(names);
    // Equality with a one-element list also shows that the listing leaves out the "." and ".."
    // entries.
    EXPECT_EQ(*names, std::vector<std::string>{kName});

    auto info = StatPath(file);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_TRUE(info->isRegular());
    EXPECT_EQ(info->size, 5);

    auto opened = InputFile::OpenRegular(file);
    ASSERT_TRUE(opened);
    auto text = opened->readAll();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "hello");

    auto hash = ComputeFileHash(file);
    ASSERT_TRUE(hash);
    // Both sides come from the same five bytes, so the file hash has to be MD5 and in the same
    // text form as the string hash.
    EXPECT_EQ(*hash, ComputeMD5String("hello").value());

    auto resolved = ResolvePath(file);
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_EQ(PathToUtf8(resolved->filename()), kName);
    // The folder is resolved too, because the temporary folder may itself be reached through a
    // link or a short name, and a resolved path compared with an unresolved one could then look
    // outside it.
    EXPECT_TRUE(IsWithinFolder(*ResolvePath(folder), *resolved));
}

TEST(WindowsFiles, BinaryBytesKindsAndFailures) {
    test::TempDir dir;
    // CR LF and Ctrl-Z must come back as written.
    const std::string bytes =
        "a\r\nb\x1a"
        "c";
    // The literal above is split after \x1a because the c that follows would otherwise be read as
    // another hex digit. In text mode the C runtime would shorten CR LF to LF and could stop
    // reading at Ctrl-Z, so equal bytes show that both directions are binary.
    ASSERT_TRUE(WriteNewFile(dir.path() / "raw.md", bytes));
    auto text = InputFile::OpenRegular(PathToUtf8(dir.path() / "raw.md"))->readAll();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, bytes);

    // WriteNewFile only creates: a second call on the same name fails, and the error can be told
    // apart from other failures.
    auto again = WriteNewFile(dir.path() / "raw.md", "x");
    ASSERT_FALSE(again);
    EXPECT_TRUE(IsAlreadyThere(again.error()));

    auto missing = StatPath(dir.path() / "missing.md");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(IsNotFound(missing.error()));
    // The whole message is compared, so the reason must keep this lower-case wording instead of
    // the text Windows has for the error.
    EXPECT_EQ(missing.error().text(),
              "stat " + PathToUtf8(dir.path() / "missing.md") + ": no such file or directory");

    dir.mkdir("folder");
    auto folder = StatPath(dir.path() / "folder");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isFolder());
    auto refused = InputFile::OpenRegular(PathToUtf8(dir.path() / "folder"));
    ASSERT_FALSE(refused);
    // Callers can test for the same errno value for a folder as on POSIX.
    EXPECT_EQ(refused.error().sysErrno(), EISDIR);

    // A device is no regular file and is never read.
    auto device = StatPath("NUL");
    ASSERT_TRUE(device) << device.error().text();
    EXPECT_EQ(device->kind, FileKind::Other);

    ASSERT_TRUE(MakePrivateFolders(dir.path() / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c"));
    // The name exists here but as a file, so "already there" alone must not count as success.
    auto notFolder = MakePrivateFolders(dir.path() / "raw.md");
    EXPECT_FALSE(notFolder);
}

TEST(WindowsFiles, TempFileReplacesItsTargetOrGoesAway) {
    test::TempDir dir;
    const fs::path target = dir.path() / PathFromUtf8(kName);
    { std::ofstream(target) << "old"; }
    std::string made;
    {
        // The prefix is the target's full path, which puts the temporary file in the target's
        // folder and so on the same volume, where a rename can replace the target.
        auto temp = TempFile::Create(PathToUtf8(target) + ".tmp-");
        ASSERT_TRUE(temp) << temp.error().text();
        made = temp->path();
        auto owned = temp->setPermissions(fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(owned) << owned.error().text();
        ASSERT_TRUE(temp->write("new"));
        ASSERT_TRUE(temp->sync());
        ASSERT_TRUE(temp->replace(target)) << "replace";
    }
    // Looked at only after the block, when the destructor has run: it must not take away the file
    // that replace put in place.
    EXPECT_EQ(test::ReadFile(target), "new");
    EXPECT_FALSE(fs::exists(PathFromUtf8(made)));
    {
        auto temp = TempFile::Create(PathToUtf8(dir.path() / "velto-page-"), ".md");
        ASSERT_TRUE(temp);
        made = temp->path();
        // Seen to exist while its owner lives, so that its absence after the block is the
        // destructor's work; replace is not called this time.
        EXPECT_TRUE(fs::exists(PathFromUtf8(made)));
    }
    EXPECT_FALSE(fs::exists(PathFromUtf8(made)));
}

TEST(WindowsFolders, HomeIsTheProfileFolder) {
    test::TempDir dir;
    test::EnvGuard profile("USERPROFILE", PathToUtf8(dir.path()));
    auto home = HomeFolder();
    ASSERT_TRUE(home);
    EXPECT_EQ(*home, dir.path());
    EXPECT_TRUE(TempFolder());

    // Caches go to the local application data, else AppData\Local in the profile.
    {
        test::EnvGuard local("LOCALAPPDATA", PathToUtf8(dir.path() / "Local"));
        auto cache = UserCacheFolder();
        ASSERT_TRUE(cache);
        // The test does not create this folder, so the answer cannot depend on it existing
        // beforehand.
        EXPECT_EQ(*cache, dir.path() / "Local");
    }
}

TEST(WindowsFiles, IdentityChangesWithTheFile) {
    test::TempDir dir;
    const fs::path file = dir.write("page.md", "one");
    auto first = IdentifyFile(file);
    ASSERT_TRUE(first) << first.error().text();
    auto looked = StatPath(file);
    ASSERT_TRUE(looked);
    ASSERT_TRUE(looked->identity);
    // A look-up through StatPath and one through IdentifyFile must agree, or identities obtained
    // in different ways could not be compared.
    EXPECT_EQ(*looked->identity, *first);
    EXPECT_NE(first->file, 0u);

    // Same size, the write time set back: the change time still moves.
    const auto written = fs::last_write_time(file);
    { std::ofstream(file, std::ios::binary) << "two"; }
    // The stream was closed at the end of its block; a later flush would move the write time
    // again.
    fs::last_write_time(file, written);
    auto second = IdentifyFile(file);
    ASSERT_TRUE(second);
    // Rewriting in place keeps the file itself, and "one" and "two" are both three bytes, so
    // neither size nor write time can explain the difference expected next.
    EXPECT_EQ(second->size, first->size);
    EXPECT_NE(*second, *first);
}

// The hash cache takes each page's identity from its folder's listing, so
// the listing must tell what a look-up of the file would, and follow edits.
TEST(WindowsFiles, FolderListingGivesTheIdentityALookUpGives) {
    test::TempDir dir;
    const fs::path file = dir.write("docs/page.md", "one");
    dir.mkdir("docs/guide");
    // An ASSERT macro returns void and cannot be used in a lambda that returns a value, hence
    // EXPECT followed by an explicit way out.
    auto listedIdentity = [&]() -> std::optional<FileIdentity> {
        auto entries = ListFolderEntries(dir.path() / "docs");
        EXPECT_TRUE(entries) << entries.error().text();
        if (!entries) return std::nullopt;
        EXPECT_EQ(entries->size(), 2u);
        std::optional<FileIdentity> found;
        for (const auto& entry : *entries) {
            EXPECT_TRUE(entry.listed) << entry.name;
            if (!entry.listed) continue;
            if (entry.name == "guide") {
                EXPECT_TRUE(entry.listed->isFolder());
                // Folders carry no identity, only regular files do.
                EXPECT_FALSE(entry.listed->identity);
            } else {
                EXPECT_EQ(entry.name, "page.md");
                EXPECT_TRUE(entry.listed->isRegular());
                EXPECT_EQ(entry.listed->size, entry.listed->identity->size);
                found = entry.listed->identity;
            }
        }
        return found;
    };
    auto first = listedIdentity();
    auto looked = IdentifyFile(file);
    ASSERT_TRUE(first);
    ASSERT_TRUE(looked) << looked.error().text();
    EXPECT_EQ(*first, *looked);

    // Same size, the write time set back: the listing sees the change too.
    const auto written = fs::last_write_time(file);
    { std::ofstream(file, std::ios::binary) << "two"; }
    fs::last_write_time(file, written);
    auto second = listedIdentity();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    // After the edit the listing must match a fresh look-up, not merely differ from the old
    // identity.
    EXPECT_EQ(*second, *IdentifyFile(file));
}

TEST(WindowsLock, TakenOnceAndFreeAgainOnRelease) {
    test::TempDir dir;
    const fs::path path = dir.path() / "store.lock";
    {
        auto lock = FileLock::Acquire(path);
        ASSERT_TRUE(lock) << lock.error().text();
    }
    // The first lock ended with its block, so this succeeds only if the destructor let go of the
    // file.
    auto again = FileLock::Acquire(path);
    EXPECT_TRUE(again);
}

TEST(WindowsTime, LocalOffsetFollowsTheZone) {
    // Changing the variable is not enough: the runtime keeps the zone it read earlier until _tzset
    // reads TZ again.
    test::EnvGuard zone("TZ", std::string("UTC"));
    ::_tzset();
    EXPECT_EQ(LocalOffsetAt(1'700'000'000), 0);
}

}  // namespace
}  // namespace velto::util
