// How much a run shows: --quiet and VELTO_QUIET keep warnings, errors and the
// closing line; --progress and VELTO_PROGRESS choose the bar, a few plain
// lines for logs, or nothing, for page and asset uploads alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Words = std::vector<std::string>;

class DisplayTest : public PublishTest {
protected:
    // New pages and a new asset, so that both counts have work to show.
    void addWork(int pages) {
        static int round = 0;
        ++round;
        for (int i = 0; i < pages; ++i)
            velto.work().write(fmt::format("docs/many/page{}.md", i),
                               fmt::format("# Page {} of round {}\n", i, round));
        velto.work().write("docs/img/new.png", fmt::format("png-bytes-round-{}", round));
        velto.work().write("docs/many/page0.md",
                           fmt::format("# Page 0 of round {}\n\n![New](../img/new.png)\n", round));
    }

    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(DisplayTest, QuietShowsTheClosingLineAlone) {
    struct Case {
        const char* name;
        Words words;
        const char* quietVariable;  // VELTO_QUIET, or null
        std::string out;
    };
    const std::string published = "✅ Documentation published successfully!\n";
    const Case cases[] = {
        // The question a new service asks is answered on its own line.
        {"first publish, -q",
         {"docs", "publish", "--yes", "-q"},
         nullptr,
         "Service 'Payments' doesn't exist in organization 'Test Org'. Create it? "
         "(auto-confirmed: yes)\n" +
             published},
        {"changes, --quiet", {"docs", "publish", "--yes", "--quiet"}, nullptr, published},
        {"changes, VELTO_QUIET", {"docs", "publish", "--yes"}, "1", published},
        {"dry run, -q",
         {"docs", "publish", "--yes", "-q", "--dry-run"},
         nullptr,
         "✅ Dry run complete: nothing was changed; the plan above is what a publish would do\n"},
        {"forced, -q",
         {"docs", "publish", "--yes", "-q", "--force-upload"},
         nullptr,
         "⚠️ Force upload enabled - ignoring hashes and uploading all content\n" + published},
        {"spec publish, -q",
         {"spec", "publish", "openapi.yaml", "-q"},
         nullptr,
         "✅ API specification published successfully!\n"},
        {"spec delete, VELTO_QUIET",
         {"spec", "delete", "--yes"},
         "true",
         "✅ API specification deleted successfully!\n"},
    };
    for (const Case& c : cases) {
        addWork(12);
        if (c.quietVariable) velto.setEnv("VELTO_QUIET", c.quietVariable);
        CliResult r = velto.run(c.words);
        velto.unsetEnv("VELTO_QUIET");
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
    // A value that switches it off leaves the run as it always was.
    velto.setEnv("VELTO_QUIET", "0");
    addWork(2);
    CliResult loud = publish();
    EXPECT_THAT(loud.out, HasSubstr("=== Publishing Documentation to VeltoDocs ==="));
    EXPECT_THAT(loud.out, HasSubstr("DEBUG: "));
}

// Warnings and errors stay, and so does the failure's suggestion.
TEST_F(DisplayTest, QuietKeepsWarningsAndErrors) {
    ASSERT_EQ(publish().status, 0);
    fs::remove(velto.workDir() / "openapi.yaml");
    addWork(2);
    CliResult warned = publish({"-q"});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.out,
              "⚠️ API spec file 'openapi.yaml' does not exist, skipping\n"
              "✅ Documentation published successfully!\n");

    platform.plantLock(state()["service"]["id"], "Other CI");
    addWork(2);
    CliResult locked = publish({"-q", "--exit-code"});
    EXPECT_EQ(locked.status, 3);
    EXPECT_THAT(locked.err, HasSubstr("❌ error uploading documentation: Service is locked by "));
    EXPECT_THAT(locked.out, HasSubstr("💡 Run again with --wait-lock"));
    EXPECT_THAT(locked.out, Not(HasSubstr("Organization")));
}

// On a terminal, as people and CI runners with a pseudo-terminal see it.
TEST_F(DisplayTest, ProgressStylesOnATerminal) {
    ASSERT_EQ(publish().status, 0);
    // The default keeps the display assets have always had, with no count;
    // a style asked for by name counts them as pages.
    struct Case {
        Words flags;
        const char* progressVariable;
        bool bar;
        bool lines;
        bool assetsCounted;
    };
    const Case cases[] = {
        {{}, nullptr, true, false, false},
        {{"--progress", "bar"}, nullptr, true, false, true},
        {{"--progress", "plain"}, nullptr, false, true, true},
        {{}, "plain", false, true, true},
        {{"--progress", "none"}, "plain", false, false, true},
        {{"--progress", "auto"}, "none", true, false, false},
    };
    for (const Case& c : cases) {
        const std::string name = fmt::format("{} {}", fmt::join(c.flags, " "),
                                             c.progressVariable ? c.progressVariable : "");
        addWork(25);
        if (c.progressVariable) velto.setEnv("VELTO_PROGRESS", c.progressVariable);
        Words words = {"docs", "publish", "--yes"};
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        PtySession session(velto, words);
        int status = session.wait();
        velto.unsetEnv("VELTO_PROGRESS");
        const std::string& out = session.output();
        ASSERT_EQ(status, 0) << name << "\n" << out;
        EXPECT_THAT(out, HasSubstr("Documentation published successfully!")) << name;
        for (const char* what : {"Uploading pages", "Uploading assets"}) {
            const bool shown = what == std::string_view("Uploading pages") || c.assetsCounted;
            const std::string bar = std::string("\r") + what + " 100% [";
            EXPECT_EQ(out.find(bar) != std::string::npos, c.bar && shown) << name << ": " << what;
            // A run this short is one line, at its end: the rarer of every
            // tenth and every five seconds has not come before.
            const std::string line = std::string(what) + " 100% (";
            EXPECT_EQ(count(out, line), c.lines && shown ? 1u : 0u) << name << ": " << what << "\n"
                                                                    << out;
        }
        // A log keeps its step lines but not the DEBUG lines of every file.
        EXPECT_EQ(out.find("DEBUG: ") == std::string::npos, c.lines) << name;
        if (c.lines) {
            EXPECT_THAT(out, HasSubstr("Uploading pages 100% (25/25), 0s elapsed")) << name;
        }
    }
}

TEST_F(DisplayTest, AnUnknownProgressStyleIsAUsageError) {
    CliResult flag = publish({"--progress", "fancy"});
    EXPECT_EQ(flag.status, 1);
    EXPECT_THAT(flag.err, HasSubstr("❌ invalid argument \"fancy\" for \"--progress\" flag: must be "
                                    "auto, bar, plain or none\n"));
    velto.setEnv("VELTO_PROGRESS", "fancy");
    CliResult variable = publish();
    EXPECT_EQ(variable.status, 1);
    EXPECT_THAT(variable.err, HasSubstr("❌ invalid argument \"fancy\" for VELTO_PROGRESS: must be "
                                        "auto, bar, plain or none\n"));
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace velto::test
