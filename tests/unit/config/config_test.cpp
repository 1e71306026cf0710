// The credential store where every system behaves alike: its file form, the
// parse failures, the updates and the clean-up of abandoned copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "store_fixture.hpp"
#include "support/temp_dir.hpp"

namespace velto::config {
namespace {

namespace fs = std::filesystem;

// Compares the whole text, which fixes key order, two-blank indentation and the absence of a line
// break after the last brace. The sample's time is parsed from .123400 and written as .1234:
// trailing zeros go, the +02:00 offset stays.
TEST(Serialize, ExactFileForm) {
    EXPECT_EQ(Serialize(sample()),
              "{\n"
              "  \"tokens\": [\n"
              "    {\n"
              "      \"name\": \"laptop\",\n"
              "      \"token\": \"velto_abcdefghijklmnopqrstuv\",\n"
              "      \"organization\": \"Acme\",\n"
              "      \"organizationId\": \"org-1\",\n"
              "      \"created\": \"2025-07-11T06:28:25.1234+02:00\"\n"
              "    }\n"
              "  ],\n"
              "  \"current\": \"laptop\",\n"
              "  \"lastUsed\": \"2025-07-12T00:00:00Z\"\n"
              "}");
    // An empty store still writes all three keys, with an empty array for the tokens and year 1
    // for a time that was not set.
    EXPECT_EQ(
        Serialize(Config{}),
        "{\n  \"tokens\": [],\n  \"current\": \"\",\n  \"lastUsed\": \"0001-01-01T00:00:00Z\"\n}");
}

TEST(Parse, RoundTripsAndIgnoresUnknownKeys) {
    auto parsed = Parse(Serialize(sample()));
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(Serialize(*parsed), Serialize(sample()));

    // Unknown keys appear both inside a token and at the top level. The absent lastUsed is no
    // error either and leaves the zero time.
    auto extra = Parse(R"({"tokens":[{"name":"a","extra":1}],"owner":"x","current":"a"})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->Tokens.at(0).Name, "a");
    EXPECT_TRUE(extra->LastUsed.isZero());
}

TEST_F(CredentialStore, MissingFileLoadsEmptyAndCreatesNothing) {
    auto c = Load();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Tokens.empty());
    EXPECT_EQ(c->Current, "");
    // Loading must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
}

TEST_F(CredentialStore, BadFilesFailToParseAndStayUntouched) {
    // An empty file is an error, although a missing one loads as an empty store. The later cases
    // are valid JSON with the wrong shape: an array at the top, a wrong type under a known key, or
    // a time that does not parse.
    const char* bad[] = {"",
                         "{",
                         "not json",
                         "[]",
                         R"({"tokens":"x"})",
                         R"({"tokens":[1]})",
                         R"({"current":5})",
                         R"({"lastUsed":"yesterday"})"};
    for (const char* content : bad) {
        home.write(".config/velto/config.json", content);
        auto c = Load();
        ASSERT_FALSE(c) << content;
        EXPECT_TRUE(c.error().text().starts_with("failed to parse config file: "))
            << c.error().text();
        // A file that cannot be read must stay byte for byte as it was, so that its owner can
        // still repair it.
        EXPECT_EQ(test::ReadFile(file()), content);
    }
}

TEST_F(CredentialStore, SaveRemovesOnlyAbandonedTemporaryFilesOfItsOwn) {
    // Two minutes is old enough to count as abandoned; a copy written just now has to survive,
    // since another process may be about to rename it.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    struct {
        const char* name;
        bool old;
        bool removed;
    } files[] = {
        {"config.json.tmp-Ab12Yz", true, true},    // a killed save's copy
        {"config.json.tmp-Cd34Wx", false, false},  // maybe a save under way
        {"config.json.tmp-notmine", true, false},  // not the pattern
        {"other.json.tmp-Ab12Yz", true, false},   {"notes.txt", true, false},
    };
    for (const auto& f : files) {
        auto path = home.write(std::string(".config/velto/") + f.name, "copy");
        // Writing the file gives it the current time, so the old time has to be set afterwards.
        if (f.old) fs::last_write_time(path, old);
    }
    ASSERT_TRUE(Save(sample()));
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(file().parent_path() / f.name), !f.removed) << f.name;
}

TEST_F(CredentialStore, ADamagedStoreNeverQuotesItsTokens) {
    // The marker TOPSECRET is searched for in each error message, because a parser's message can
    // easily repeat the text at which it stopped.
    const std::string secret = "velto_TOPSECRET_0123456789";
    const std::string damaged[] = {
        R"({"tokens":[{"name":"a","token":")" + secret,                // cut in the middle
        R"({"tokens":[{"name":"a","token":")" + secret + R"(\q"}]})",  // bad escape
        R"({"tokens":[{"name":"a","token":")" + secret + "\n\"}]}",    // raw line break
        R"({"tokens":[{"name":"a","token":)" + secret + "}]}",         // quotes lost
        R"({"tokens":[{"name":"a","created":")" + secret + R"("}]})",  // in the wrong key
        R"({"tokens":[{"name":"a","token":")" + secret + R"("}])",     // brace lost
    };
    for (const auto& content : damaged) {
        home.write(".config/velto/config.json", content);
        auto c = Load();
        ASSERT_FALSE(c) << content;
        EXPECT_TRUE(c.error().text().starts_with("failed to parse config file: "))
            << c.error().text();
        EXPECT_EQ(c.error().text().find("TOPSECRET"), std::string::npos) << c.error().text();
    }
    // The reason and the place are still there to mend the file by.
    home.write(".config/velto/config.json", damaged[0]);
    // The text before the token takes 32 characters and the token 26, so the input ends at column
    // 58 and the error is reported at 59.
    EXPECT_EQ(Load().error().text(),
              "failed to parse config file: parse error at line 1, column 59: syntax error while "
              "parsing value - invalid string: missing closing quote");
}

TEST_F(CredentialStore, UpdateSavesOnlyWhatChangedAndSkipsAMissingStore) {
    int runs = 0;
    auto noChange = [&](Config&) -> Status {
        ++runs;
        return {};
    };
    ASSERT_TRUE(Update(noChange, WhenMissing::Skip));
    ASSERT_TRUE(Update(noChange, WhenMissing::Create));
    // The change is called even for a missing store under Skip, hence two runs. Neither mode
    // writes a file when nothing changed.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(fs::exists(file()));

    ASSERT_TRUE(Update(
        [](Config& c) -> Status {
            c = sample();
            return {};
        },
        WhenMissing::Create));
    EXPECT_EQ(test::ReadFile(file()), Serialize(sample()));
    // The change empties the tokens before it fails. The file keeps its old content, so a failed
    // change must be dropped as a whole, and its own message comes back without a prefix.
    auto failed = Update(
        [](Config& c) -> Status {
            c.Tokens.clear();
            return Fail("no");
        },
        WhenMissing::Create);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "no");
    EXPECT_EQ(test::ReadFile(file()), Serialize(sample()));
}

TEST_F(CredentialStore, FailedSaveLeavesNoTemporaryFile) {
    // A folder at the store's path makes the final rename fail, at a point where the temporary
    // copy has already been written.
    fs::create_directories(file());  // the store's path is taken by a folder
    auto saved = Save(sample());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().starts_with("failed to write config file: rename "));
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(home.path() / ".config/velto"))
        ++entries;
    // The one entry is the folder created above; the temporary copy has to be gone.
    EXPECT_EQ(entries, 1);
}

TEST(Config, FirstMatchAndDanglingCurrent) {
    Config c;
    // Two tokens share a name, and the first one wins. Names compare with case, so "A" matches
    // neither and gives a null pointer, which callers must expect.
    c.Tokens = {{"a", "t1", "", "", {}}, {"a", "t2", "", "", {}}};
    c.Current = "a";
    EXPECT_EQ(c.current()->Token, "t1");
    c.Current = "A";
    EXPECT_EQ(c.current(), nullptr);
}

}  // namespace
}  // namespace velto::config
