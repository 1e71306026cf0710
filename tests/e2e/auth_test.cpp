// The token commands run as a user would, against a real velto-platform:
// unattended runs (standard input not a terminal) and interactive ones on a
// pseudo-terminal. The credential store is checked as bytes on disk.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_runner.hpp"
#include "support/credential_store.hpp"
#include "support/platform_launcher.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

// Well formed, but no organization owns it.
constexpr const char* kUnknownToken = "velto_unknown_token_00000000";

class Auth : public ::testing::Test {
protected:
    void SetUp() override { m_velto.setEnv("VELTO_API_URL", m_platform.apiUrl()); }

    fs::path storePath() const { return m_velto.home() / kCredentialStore; }
    std::string storeText() const { return ReadFile(storePath()); }
    json store() const { return json::parse(storeText()); }
    // Plant a store of entries {name, organization, created} and a current name.
    void plantStore(const std::vector<std::array<std::string, 3>>& entries,
                    const std::string& current) const {
        nlohmann::ordered_json tokens = nlohmann::ordered_json::array();
        for (const auto& [name, org, created] : entries)
            tokens.push_back({{"name", name},
                              {"token", "velto_stored_" + name + "_0123456789"},
                              {"organization", org},
                              {"organizationId", "org-" + org},
                              {"created", created}});
        nlohmann::ordered_json doc = {
            {"tokens", tokens}, {"current", current}, {"lastUsed", "2024-01-01T00:00:00Z"}};
        m_velto.homeDir().write(kCredentialStore, doc.dump(2));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const json s = store();
        for (const auto& t : s["tokens"]) out.push_back(t["name"]);
        return out;
    }

    PlatformLauncher m_platform;
    CliRunner m_velto;
};

// The end of standard error for a failed run: the cross-marked error line.
::testing::AssertionResult failedWith(const CliResult& r, const std::string& error) {
    if (r.status != 1) return ::testing::AssertionFailure() << "status " << r.status;
    if (!r.err.starts_with("Error: " + error + "\n") || !r.err.ends_with("❌ " + error + "\n"))
        return ::testing::AssertionFailure() << "stderr:\n" << r.err;
    return ::testing::AssertionSuccess();
}

TEST_F(Auth, LoginWithBothWordsStoresTheValidatedToken) {
    CliResult r = m_velto.run({"auth", "login", m_platform.token(), "work"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "✅ Successfully logged in to VeltoDocs!\n"
              "Organization: Test Org\n"
              "Token saved as: work\n");
    EXPECT_EQ(r.err, "");

    json s = store();
    ASSERT_EQ(s["tokens"].size(), 1u);
    EXPECT_EQ(s["tokens"][0]["name"], "work");
    EXPECT_EQ(s["tokens"][0]["token"], m_platform.token());
    EXPECT_EQ(s["tokens"][0]["organization"], "Test Org");
    EXPECT_EQ(s["tokens"][0]["organizationId"], "org-1");
    EXPECT_EQ(s["current"], "work");
    EXPECT_EQ(s["lastUsed"], s["tokens"][0]["created"]);
    EXPECT_FALSE(storeText().ends_with("\n"));

    // Windows keeps the store to its user with an access list instead.
    if (!ForeignClient()) {
        struct stat st {};
        ASSERT_EQ(::stat(storePath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(storePath().parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Names are exact: "Work" is a second entry, and the newest is current.
    r = m_velto.run({"auth", "login", m_platform.otherToken(), "Work"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names(), (std::vector<std::string>{"work", "Work"}));
    EXPECT_EQ(store()["current"], "Work");
    EXPECT_EQ(store()["tokens"][1]["organization"], "Other Org");
}

TEST_F(Auth, LoginFailuresStoreNothing) {
    struct Case {
        Words words;
        std::string error;
        std::string suggestion;  // printed on standard output when set
        bool requested;          // whether the platform was asked
    };
    const std::string tokenHint = "Get a valid API token from your VeltoDocs dashboard";
    const Case cases[] = {
        {{"auth", "login"},
         "failed to read token: non-interactive terminal detected but password input required",
         "",
         false},
        {{"auth", "login", "abc", "n"}, "API tokens must start with 'velto_'", tokenHint, false},
        {{"auth", "login", "velto_0123456789abc", "n"}, "API token is too short", tokenHint, false},
        {{"auth", "login", "velto_0123456789abc"}, "API token is too short", tokenHint, false},
        {{"auth", "login", m_platform.token()},
         "failed to read token name: non-interactive terminal detected but input required for "
         "prompt: Name this token (e.g., 'Work Laptop'):",
         "",
         false},
        {{"auth", "login", kUnknownToken, "n"}, "Invalid API token format", tokenHint, true},
    };
    for (const auto& c : cases) {
        m_platform.clearRequests();
        CliResult r = m_velto.run(c.words);
        EXPECT_TRUE(failedWith(r, c.error)) << c.error;
        EXPECT_EQ(r.out, c.suggestion.empty() ? "" : "ℹ️ 💡 " + c.suggestion + "\n")
            << c.error;
        EXPECT_EQ(m_platform.requests().empty(), !c.requested) << c.error;
        EXPECT_FALSE(fs::exists(storePath())) << c.error;
    }

    m_velto.setEnv("VELTO_API_URL", "http://127.0.0.1:1/api");
    CliResult r = m_velto.run({"auth", "login", m_platform.token(), "n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    EXPECT_NE(r.err.find("❌ failed to validate token: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(storePath()));
}

TEST_F(Auth, ConcurrentLoginsKeepEveryName) {
    constexpr int kLogins = 8;
    std::vector<CliResult> results(kLogins);
    std::vector<std::thread> logins;
    for (int i = 0; i < kLogins; ++i)
        logins.emplace_back([&, i] {
            results[i] =
                m_velto.run({"auth", "login", m_platform.token(), "m" + std::to_string(i)});
        });
    for (auto& t : logins) t.join();
    for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.err;

    std::vector<std::string> stored = names();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"}));
    // Every save went through a renamed temporary file: none is left.
    for (const auto& entry : fs::directory_iterator(storePath().parent_path()))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(testing::HasSubstr(".tmp-")));
}

TEST_F(Auth, TokenIsNeverPrinted) {
    CliResult r = m_velto.run({"auth", "login", m_platform.token(), "work"});
    ASSERT_EQ(r.status, 0);
    for (const Words& words : {Words{"auth", "list"}, Words{"auth", "switch", "work"},
                               Words{"auth", "login", m_platform.token(), "work"}}) {
        r = m_velto.run(words);
        EXPECT_EQ(r.out.find(m_platform.token()), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(m_platform.token()), std::string::npos) << r.err;
    }
}

TEST_F(Auth, UnattendedOverwriteFailsAtTheConfirmation) {
    ASSERT_EQ(m_velto.run({"auth", "login", m_platform.token(), "work"}).status, 0);
    const std::string before = storeText();
    CliResult r = m_velto.run({"auth", "login", m_platform.otherToken(), "work"});
    EXPECT_TRUE(failedWith(r,
                           "failed to get confirmation: non-interactive terminal detected and "
                           "confirmation required for: A token named 'work' already exists. "
                           "Overwrite?\nUse --yes flag to automatically confirm all prompts"));
    EXPECT_EQ(storeText(), before);
}

TEST_F(Auth, ListShowsDatesInTheirOwnOffsetAndTheCurrentEntry) {
    CliResult r = m_velto.run({"auth", "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ℹ️ No tokens found. Add one with 'velto auth login'\n");
    EXPECT_FALSE(fs::exists(storePath()));

    plantStore({{"laptop", "Test Org", "2025-07-11T23:30:00-05:00"},
                {"ci", "Other Org", "2024-02-29T00:15:00+01:00"},
                {"laptop", "Dup Org", "0001-01-01T00:00:00Z"}},
               "laptop");
    const std::string before = storeText();
    r = m_velto.run({"auth", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\n=== Available API Tokens ===\n\n"
              "Name    Organization  Created     Status  \n"
              "──────  ────────────  ──────────  ──────  \n"
              "laptop  Test Org      2025-07-11  Active  \n"
              "ci      Other Org     2024-02-29          \n"
              "laptop  Dup Org       0001-01-01          \n");
    EXPECT_EQ(storeText(), before);

    plantStore({{"ci", "Other Org", "2024-02-29T00:15:00+01:00"}}, "gone");
    r = m_velto.run({"auth", "list"});
    EXPECT_EQ(r.out.find("Active"), std::string::npos) << r.out;
}

TEST_F(Auth, UnattendedSwitchAndLogout) {
    struct Case {
        Words words;
        std::string error;
        std::string out;
    };
    // Without a store.
    const Case empty[] = {
        {{"auth", "switch", "a"},
         "No API token found",
         "ℹ️ 💡 Run 'velto auth login' to set up your API token\n"},
        {{"auth", "logout", "a"}, "no tokens found", ""},
    };
    for (const auto& c : empty) {
        CliResult r = m_velto.run(c.words);
        EXPECT_TRUE(failedWith(r, c.error)) << c.error;
        EXPECT_EQ(r.out, c.out);
    }

    plantStore(
        {{"A", "Test Org", "2024-01-01T00:00:00Z"}, {"B", "Test Org", "2024-01-01T00:00:00Z"}},
        "A");
    const std::string before = storeText();
    const Case planted[] = {
        {{"auth", "switch"},
         "failed to select token: non-interactive terminal detected but selection required",
         ""},
        {{"auth", "logout"},
         "failed to select token: non-interactive terminal detected but selection required",
         ""},
        {{"auth", "switch", "a"}, "token 'a' not found", ""},
        {{"auth", "logout", "Z"}, "token 'Z' not found", ""},
        {{"auth", "logout", "B"},
         "failed to get confirmation: non-interactive terminal detected and confirmation required "
         "for: Are you sure you want to remove token 'B' from this device?\nUse --yes flag to "
         "automatically confirm all prompts",
         ""},
    };
    for (const auto& c : planted) {
        CliResult r = m_velto.run(c.words);
        EXPECT_TRUE(failedWith(r, c.error)) << c.error;
        EXPECT_EQ(r.out, c.out) << c.error;
        EXPECT_EQ(storeText(), before) << c.error;
    }

    CliResult r = m_velto.run({"auth", "switch", "B"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✅ Switched to token: B\n");
    EXPECT_EQ(store()["current"], "B");
    EXPECT_NE(store()["lastUsed"], "2024-01-01T00:00:00Z");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Auth, InteractiveLoginHidesTheTokenAndAsksForAName) {
    PtySession pty(m_velto, {"auth", "login"});
    ASSERT_TRUE(pty.waitFor("Paste your VeltoDocs API token (input will be hidden): "));
    pty.sendLine(m_platform.token());
    ASSERT_TRUE(pty.waitFor("Name this token (e.g., 'Work Laptop'): "));
    pty.sendLine("  Work Laptop  ");
    ASSERT_TRUE(pty.waitFor("Successfully logged in to VeltoDocs!"));
    EXPECT_EQ(pty.wait(), 0);
    EXPECT_EQ(pty.output().find(m_platform.token()), std::string::npos) << pty.output();
    EXPECT_EQ(names(), (std::vector<std::string>{"Work Laptop"}));
    EXPECT_EQ(store()["tokens"][0]["token"], m_platform.token());

    PtySession blank(m_velto, {"auth", "login", m_platform.token()});
    ASSERT_TRUE(blank.waitFor("Name this token (e.g., 'Work Laptop'): "));
    blank.sendLine("   ");
    ASSERT_TRUE(blank.waitFor("token name cannot be empty"));
    EXPECT_EQ(blank.wait(), 1);
}

TEST_F(Auth, InteractiveOverwriteKeepsThePlaceOrCancels) {
    ASSERT_EQ(m_velto.run({"auth", "login", m_platform.token(), "A"}).status, 0);
    ASSERT_EQ(m_velto.run({"auth", "login", m_platform.token(), "B"}).status, 0);
    const json before = store();

    PtySession no(m_velto, {"auth", "login", m_platform.otherToken(), "A"});
    ASSERT_TRUE(no.waitFor("A token named 'A' already exists. Overwrite? (y/n): "));
    no.sendLine("n");
    ASSERT_TRUE(no.waitFor("login cancelled"));
    EXPECT_EQ(no.wait(), 1);
    EXPECT_EQ(store(), before);

    PtySession yes(m_velto, {"auth", "login", m_platform.otherToken(), "A"});
    ASSERT_TRUE(yes.waitFor("Overwrite? (y/n): "));
    yes.sendLine("Y");
    ASSERT_TRUE(yes.waitFor("Updated token 'A' for organization 'Other Org'"));
    EXPECT_EQ(yes.wait(), 0);
    json after = store();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(after["tokens"][0]["token"], m_platform.otherToken());
    EXPECT_EQ(after["tokens"][0]["organizationId"], "org-2");
    EXPECT_EQ(after["tokens"][0]["created"], after["lastUsed"]);
    EXPECT_EQ(after["tokens"][1], before["tokens"][1]);
    EXPECT_EQ(after["current"], "A");
}

TEST_F(Auth, InteractiveSwitchOffersTheNames) {
    plantStore(
        {{"A", "Test Org", "2024-01-01T00:00:00Z"}, {"B", "Test Org", "2024-01-01T00:00:00Z"}},
        "A");
    PtySession pty(m_velto, {"auth", "switch"});
    ASSERT_TRUE(pty.waitFor("Select token to switch to:\n1) A\n2) B\nEnter selection number: "));
    pty.sendLine("2");
    ASSERT_TRUE(pty.waitFor("Switched to token: B"));
    EXPECT_EQ(pty.wait(), 0);
    EXPECT_EQ(store()["current"], "B");

    PtySession bad(m_velto, {"auth", "switch"});
    ASSERT_TRUE(bad.waitFor("Enter selection number: "));
    bad.sendLine("3");
    ASSERT_TRUE(bad.waitFor("failed to select token: selection out of range: 3"));
    EXPECT_EQ(bad.wait(), 1);
    EXPECT_EQ(store()["current"], "B");
}

TEST_F(Auth, InteractiveLogoutConfirmsAndRepairsCurrent) {
    plantStore({{"A", "Test Org", "2024-01-01T00:00:00Z"},
                {"B", "Test Org", "2024-01-01T00:00:00Z"},
                {"C", "Test Org", "2024-01-01T00:00:00Z"}},
               "B");
    const std::string before = storeText();
    PtySession no(m_velto, {"auth", "logout", "B"});
    ASSERT_TRUE(no.waitFor("Are you sure you want to remove token 'B' from this device? (y/n): "));
    no.sendLine("");
    ASSERT_TRUE(no.waitFor("Token removal cancelled"));
    EXPECT_EQ(no.wait(), 0);
    EXPECT_EQ(storeText(), before);

    PtySession yes(m_velto, {"auth", "logout"});
    ASSERT_TRUE(yes.waitFor("Select token to remove:\n1) A\n2) B\n3) C\nEnter selection number: "));
    yes.sendLine("2");
    ASSERT_TRUE(yes.waitFor("(y/n): "));
    yes.sendLine("yes");
    ASSERT_TRUE(yes.waitFor("Token 'B' has been removed from this device"));
    ASSERT_TRUE(
        yes.waitFor("Note: The token is still valid on the server. To fully revoke it, "
                    "visit your VeltoDocs settings."));
    EXPECT_EQ(yes.wait(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(store()["current"], "A");
    EXPECT_EQ(store()["lastUsed"], "2024-01-01T00:00:00Z");

    for (const char* name : {"A", "C"}) {
        PtySession last(m_velto, {"auth", "logout", name});
        ASSERT_TRUE(last.waitFor("(y/n): "));
        last.sendLine("y");
        EXPECT_EQ(last.wait(), 0);
    }
    EXPECT_EQ(store()["tokens"], json::array());
    EXPECT_EQ(store()["current"], "");
}

}  // namespace
}  // namespace velto::test
