// Scratch folders left by runs that were killed: which a later run removes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "util/scratch_folder.hpp"

namespace velto::util {
namespace {

namespace fs = std::filesystem;

// The id of a process that has just ended (and been reaped).
int endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<int>(child);
}

TEST(ScratchFolder, RecordsItsOwnerAndGoesWithIt) {
    test::TempDir tmp;
    test::EnvGuard tmpdir("TMPDIR", tmp.path().string());
    fs::path made;
    {
        auto folder = ScratchFolder::Create("velto-preview-");
        ASSERT_TRUE(folder) << folder.error().text();
        made = folder->path();
        EXPECT_EQ(test::ReadFile(made / ScratchFolder::kOwnerFile),
                  std::to_string(::getpid()) + "\n");
        // Its own run's folder is never taken for an abandoned one.
        ScratchFolder::RemoveAbandoned("velto-preview-");
        EXPECT_TRUE(fs::exists(made));
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(ScratchFolder, RemovesOnlyThisUsersFoldersWhoseOwnerHasEnded) {
    test::TempDir tmp;
    test::EnvGuard tmpdir("TMPDIR", tmp.path().string());
    const std::string ended = std::to_string(endedProcess()) + "\n";
    const std::string running = std::to_string(::getppid()) + "\n";
    struct Case {
        std::string name;
        std::optional<std::string> owner;  // the owner record, none: no record
        bool removed;
    };
    std::vector<Case> cases = {
        {"velto-preview-killed", ended, true},
        {"velto-preview-running", running, false},
        {"velto-preview-norecord", std::nullopt, false},       // maybe being made
        {"velto-preview-partial", ended.substr(0, 1), false},  // still being written
        {"velto-preview-garbled", "twelve\n", false},          // not a process id
        {"velto-page-killed", ended, false},                   // another prefix
    };
    for (const Case& c : cases) {
        tmp.mkdir(c.name);
        if (c.owner) tmp.write(c.name + "/" + ScratchFolder::kOwnerFile, *c.owner);
        tmp.write(c.name + "/data/tokens.conf", "velto_preview_secret=preview:Preview\n");
    }
    // A link to an abandoned folder is not followed.
    const fs::path elsewhere = tmp.mkdir("elsewhere");
    tmp.write("elsewhere/" + std::string(ScratchFolder::kOwnerFile), ended);
    fs::create_directory_symlink(elsewhere, tmp.path() / "velto-preview-link");
    cases.push_back({"velto-preview-link", ended, false});
    cases.push_back({"elsewhere", ended, false});
    // Another user's folder, where the tests may make one.
    if (::geteuid() == 0) {
        const fs::path theirs = tmp.mkdir("velto-preview-theirs");
        tmp.write("velto-preview-theirs/" + std::string(ScratchFolder::kOwnerFile), ended);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        cases.push_back({"velto-preview-theirs", ended, false});
    }

    ScratchFolder::RemoveAbandoned("velto-preview-");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(tmp.path() / c.name), !c.removed) << c.name;
}

}  // namespace
}  // namespace velto::util
