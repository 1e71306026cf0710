// The file seam where every system behaves alike: failures named by the
// shown path, reads that stop at their limit or at an interrupt.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include "support/temp_dir.hpp"
#include "util/file_system.hpp"
#include "util/hash.hpp"
#include "util/input_file.hpp"
#include "util/interrupt.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace velto::util {
namespace {

namespace fs = std::filesystem;

// Containment is decided on resolved paths, element by element: a sibling
// whose name merely begins with the folder's is outside.
// A project's file is reached through the project's root but named as the
// user configured it: every call's failure names the path as shown, never
// the path it was handed to the system as.
TEST(PathInput, FailuresNameTheShownPath) {
    test::TempDir dir;
    dir.mkdir("docs/x.md");
    const PathInput missing(dir.path() / "docs/gone.md", "docs/gone.md");
    const PathInput folder(dir.path() / "docs/x.md", "docs/x.md");
    const PathInput absent(dir.path() / "nowhere", "nowhere");

    struct Case {
        const char* call;
        Error error;
        const char* text;
    };
    const Case cases[] = {
        {"StatPath", StatPath(missing).error(), "stat docs/gone.md: no such file or directory"},
        {"StatPath no links", StatPath(missing, Links::DontFollow).error(),
         "lstat docs/gone.md: no such file or directory"},
        {"OpenPath", InputFile::OpenPath(missing).error(),
         "open docs/gone.md: no such file or directory"},
        {"OpenRegular", InputFile::OpenRegular(folder).error(), "read docs/x.md: is a directory"},
        {"ComputeFileHash", ComputeFileHash(missing).error(),
         "open docs/gone.md: no such file or directory"},
        {"OpenFolder", OpenFolder::Open(absent).error(), "open nowhere: no such file or directory"},
        {"ListFolder", ListFolder(absent).error(), "open nowhere: no such file or directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text) << c.call;
}

TEST(InputFile, ReadAllStopsPastTheLimit) {
    test::TempDir dir;
    std::string bytes(200000, 'x');
    auto path = dir.write("big", bytes);
    auto whole = InputFile::OpenPath(path.string());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->readAll(), bytes);

    auto capped = InputFile::OpenPath(path.string());
    ASSERT_TRUE(capped);
    auto head = capped->readAll(1000);
    ASSERT_TRUE(head);
    EXPECT_GT(head->size(), 1000u);
    EXPECT_LT(head->size(), bytes.size());
}

TEST(InputFile, ReadAllStopsAtAnInterrupt) {
    test::TempDir dir;
    auto path = dir.write("big", std::string(200000, 'x'));
    auto file = InputFile::OpenPath(path.string());
    ASSERT_TRUE(file);
    RequestInterrupt(SIGINT);
    auto bytes = file->readAll();
    ClearInterrupt();
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().text(), "interrupted");
}

TEST(ToLowerAscii, OnlyAsciiCapitalsChange) {
    EXPECT_EQ(ToLowerAscii("README.MD Ünïcode-ÄZ@[`{"), "readme.md Ünïcode-Äz@[`{");
}

}  // namespace
}  // namespace velto::util
