// The credential store's POSIX side: its modes, a store linked into place, a
// save killed half way, and a process with no home folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <filesystem>

#include "config/config.hpp"
#include "store_fixture.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace velto::config {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(CredentialStore, SaveCreatesPrivateFolderAndFile) {
    ASSERT_TRUE(Save(sample()));
    EXPECT_EQ(modeOf(home.path() / ".config/velto"), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(test::ReadFile(file()), Serialize(sample()));
    auto loaded = Load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->current()->Token, "velto_abcdefghijklmnopqrstuv");
}

TEST_F(CredentialStore, EverySaveMakesFileAndFolderPrivate) {
    home.write(".config/velto/config.json", "{}");
    fs::permissions(file(), fs::perms(0644));
    fs::permissions(file().parent_path(), fs::perms(0755));
    ASSERT_TRUE(Save(sample()));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);
}

TEST_F(CredentialStore, ALinkedStoreIsWrittenThroughToItsTarget) {
    // Kept with the user's dotfiles, linked into place; the link's target is
    // relative to the link's folder.
    auto target = home.write("dotfiles/velto.json", "{}");
    fs::create_directories(file().parent_path());
    fs::create_symlink("../../dotfiles/velto.json", file());
    ASSERT_TRUE(Save(sample()));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(test::ReadFile(target), Serialize(sample()));
    EXPECT_EQ(modeOf(target), 0600u);
}

// The names in the store's folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CredentialStore, ACopyThatAKilledSaveLeftGoesWithTheNextSave) {
    ASSERT_TRUE(Save(sample()));
    auto addToken = [](std::string name) {
        return [name](Config& c) -> Status {
            c.Tokens.push_back({name, "velto_" + name + "_0123456789abcdef", "Acme", "org-1", {}});
            return {};
        };
    };
    // A login killed in the middle of writing: the system ends the process
    // once its file grows past the limit.
    const pid_t writer = ::fork();
    if (writer == 0) {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        const rlimit tiny{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        (void)Update(addToken("killed"), WhenMissing::Create);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(test::ReadFile(file()), Serialize(sample()));
    EXPECT_EQ(namesIn(file().parent_path()).size(), 3u);  // its copy is still there

    ASSERT_TRUE(Update(addToken("next"), WhenMissing::Create));
    EXPECT_EQ(namesIn(file().parent_path()),
              (std::vector<std::string>{"config.json", "config.json.lock"}));
    auto loaded = Load();
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded->find("next"), nullptr);
    EXPECT_EQ(loaded->find("killed"), nullptr);
}

TEST_F(CredentialStore, NoHomeFolder) {
    test::EnvGuard noHome("HOME", std::nullopt);
    auto c = Load();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(), "failed to get home directory: $HOME is not defined");
}

}  // namespace
}  // namespace velto::config
