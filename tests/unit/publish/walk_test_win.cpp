// Names Windows lists but cannot open through an ordinary path: the walk
// refuses them by name, so a publish stops before it takes the lock rather
// than failing half way.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "publish/pages.hpp"
#include "publish/walk.hpp"
#include "support/temp_dir.hpp"
#include "util/file_system.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;

// Make a file or folder under a name only the long form of a path reaches
// (the "\\?\" prefix keeps a trailing dot or space and a device name as
// written).
void makeVerbatim(const fs::path& folder, const std::wstring& name, bool isFolder) {
    const std::wstring path = L"\\\\?\\" + fs::absolute(folder).wstring() + L"\\" + name;
    if (isFolder) {
        ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
        return;
    }
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD n = 0;
    ::WriteFile(h, "# T\n", 4, &n, nullptr);
    ::CloseHandle(h);
}

// Remove what makeVerbatim made, which the temporary folder's own clean-up
// cannot reach by its ordinary path.
void removeVerbatim(const fs::path& folder, const std::wstring& name, bool isFolder) {
    const std::wstring path = L"\\\\?\\" + fs::absolute(folder).wstring() + L"\\" + name;
    if (isFolder)
        ::RemoveDirectoryW(path.c_str());
    else
        ::DeleteFileW(path.c_str());
}

TEST(WalkTreeOnWindows, NamesTheSystemCannotOpenAreRefusedByName) {
    struct Case {
        const wchar_t* name;
        bool isFolder;
        const char* error;
    } cases[] = {
        {L"weird.", false,
         "cannot open docs/weird.: its name ends in a dot, which Windows drops before it looks"},
        {L"v1.", true,
         "cannot open docs/v1.: its name ends in a dot, which Windows drops before it looks"},
        {L"guide.md ", false,
         "cannot open docs/guide.md : its name ends in a space, which Windows drops before it "
         "looks"},
        {L"nul.md", false,
         "cannot open docs/nul.md: 'nul' is a device name that Windows reserves in every folder"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.write("docs/a.md", "# A\n");
        makeVerbatim(dir.path() / "docs", c.name, c.isFolder);
        // A publish names the project's root with forward slashes.
        const std::string root = dir.path().generic_string();

        auto walked = walkTree(util::PathInput(dir.path() / "docs", "docs"),
                               [](const WalkEntry&) -> Status { return {}; });
        ASSERT_FALSE(walked) << c.error;
        EXPECT_EQ(walked.error().text(), c.error);
        EXPECT_TRUE(isRefusedName(walked.error()));

        // The check a publish makes before its lock names the same entry,
        // from the project's root as its other walk failures do.
        auto refused = refuseUnpublishablePageNames(root, "docs");
        ASSERT_FALSE(refused) << c.error;
        const std::string named = std::string(c.error).replace(12, 4, root + "/docs");
        EXPECT_EQ(refused.error().text(), named);
        EXPECT_TRUE(refused.error().isUserError());
        removeVerbatim(dir.path() / "docs", c.name, c.isFolder);
    }
}

// The listing tells each plain file's size and identity, so the walk opens
// none of them: one removed after its folder was listed is still visited as
// listed, where a walk that looked it up would fail on it.
TEST(WalkTreeOnWindows, PlainFilesAreVisitedFromTheListing) {
    test::TempDir dir;
    dir.write("root/a.md", "a");
    const fs::path doomed = dir.write("root/b.md", "bbb");
    auto identity = util::IdentifyFile(doomed);
    ASSERT_TRUE(identity);
    std::optional<WalkEntry> seen;
    auto walked = walkTree(util::PathInput(dir.path() / "root", "root"),
                           [&](const WalkEntry& entry) -> Status {
                               if (entry.path == "root/a.md") fs::remove(doomed);
                               if (entry.path == "root/b.md") seen = entry;
                               return {};
                           });
    ASSERT_TRUE(walked) << walked.error().text();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->isRegular);
    EXPECT_EQ(seen->size, 3);
    ASSERT_TRUE(seen->identity);
    EXPECT_EQ(*seen->identity, *identity);
}

}  // namespace
}  // namespace velto::publish
