// velto docs check, and docs publish --check, as a writer runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const fs::path kData = VELTO_E2E_DATA;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture holds one instance of every finding and of every look-alike
// that must not be reported (code spans and blocks, web and mail links,
// escaped brackets, comments, anchors that exist); the expected file lists
// exactly what the check must say about it.
class CheckFixtureTest : public ::testing::Test {
protected:
    CliRunner velto;

    void SetUp() override {
        fs::copy(kData / "check_project", velto.workDir(), fs::copy_options::recursive);
        // A link git would not keep as it is: an asset leading out of the project.
        velto.homeDir().write("secret.png", "not for publishing");
        fs::create_symlink(velto.home() / "secret.png", velto.workDir() / "docs/img/outside.png");
    }
};

TEST_F(CheckFixtureTest, ReportsEveryFindingOnceInPathAndLineOrder) {
    CliResult r = velto.run({"docs", "check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, readFile(kData / "check_project.expected"));
    EXPECT_EQ(r.err, "❌ the documentation check found 15 errors\n");
}

TEST_F(CheckFixtureTest, JsonHoldsTheSameFindingsAndStrictMakesWarningsErrors) {
    const std::string expected = readFile(kData / "check_project.expected");
    CliResult json = velto.run({"docs", "check", "--json"});
    EXPECT_EQ(json.status, 1);
    std::string lines;
    for (const auto& f : nlohmann::json::parse(json.out))
        lines += f.at("path").get<std::string>() + ":" + std::to_string(f.at("line").get<int>()) +
                 ":" + std::to_string(f.at("column").get<int>()) + ": " +
                 f.at("severity").get<std::string>() + ": " + f.at("message").get<std::string>() +
                 "\n";
    EXPECT_EQ(lines + "15 errors, 5 warnings (6 pages, 3 assets checked)\n", expected);

    CliResult strict = velto.run({"docs", "check", "--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_THAT(strict.out, AllOf(Not(HasSubstr(": warning: ")),
                                  EndsWith("20 errors, 0 warnings (6 pages, 3 assets checked)\n")));
}

TEST(DocsCheck, WarningsAloneSucceedUnlessStrictAndNoProjectFileFails) {
    CliRunner velto;
    velto.work().write("velto.yaml", "service: Payments\nslug: payments\nowner: me\n");
    velto.work().write("docs/index.md", "# Index\n\nSee [the top](#index).\n");
    CliResult lenient = velto.run({"docs", "check"});
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_EQ(lenient.out,
              "velto.yaml:3:1: warning: unknown key 'owner' is ignored\n"
              "0 errors, 1 warning (1 page, 0 assets checked)\n");
    EXPECT_EQ(velto.run({"docs", "check", "--strict"}).status, 1);

    fs::remove(velto.workDir() / "velto.yaml");
    CliResult none = velto.run({"docs", "check"});
    EXPECT_EQ(none.status, 1);
    // The project file's own error, with its suggestion.
    EXPECT_THAT(none.err, HasSubstr("velto.yaml not found in current directory"));
    EXPECT_THAT(none.out, HasSubstr("Run 'velto docs init' to create a new VeltoDocs project"));
}

// docs publish --check runs the same check before anything is sent.
TEST_F(PublishTest, CheckFlagRefusesAProjectWithErrorsBeforeAnyRequest) {
    velto.work().write("docs/guide/usage.md", "# Usage\n\nBack to [setup](../setup.md#nowhere).\n");
    velto.work().write("openapi.yaml", "openapi: 3.0.3\n");  // names no paths
    platform.clearRequests();
    CliResult r = publish({"--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out,
                AllOf(HasSubstr("docs/guide/usage.md:3:9: error: no heading in docs/setup.md has "
                                "the anchor '#nowhere'\n"
                                "openapi.yaml:1:1: error: no 'paths' key: the document describes "
                                "no API\n"
                                "2 errors, 0 warnings (3 pages, 2 assets checked)\n"),
                      Not(HasSubstr("Organization"))));
    EXPECT_THAT(r.err, HasSubstr("the documentation check found 2 errors; nothing was published"));
    EXPECT_THAT(platform.requests(), IsEmpty());
}

// A page the platform cannot keep under its name would be uploaded by every
// publish and never settle: the check and the publish refuse it alike, the
// publish before it takes the lock.
TEST_F(PublishTest, APageNameThatIsNotUtf8IsAnErrorOfCheckAndPublishAlike) {
    ASSERT_EQ(publish().status, 0);
    velto.work().write("docs/\xff\xfe-bad.md", "# Bad\n");
    platform.clearRequests();

    CliResult check = velto.run({"docs", "check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr("docs/\xff\xfe-bad.md:1:1: error: name is not UTF-8 "
                                     "(docs/\\xff\\xfe-bad.md): a publish refuses it, which "
                                     "fails the whole run\n"));

    for (const auto& extra : {std::vector<std::string>{}, {"--dry-run"}}) {
        CliResult r = publish(extra);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.err, HasSubstr("error uploading documentation: page name is not UTF-8: "
                                     "docs/\\xff\\xfe-bad.md; rename the file\n"));
        EXPECT_THAT(calls(), Not(Contains(HasSubstr("/lock"))));
        EXPECT_THAT(calls(), Not(Contains(HasSubstr("/pages"))));
    }
    EXPECT_EQ(paths(state()["pages"], "filePath"),
              (std::vector<std::string>{"README.md", "docs/guide/usage.md", "docs/setup.md"}));
}

TEST_F(PublishTest, CheckFlagPublishesAProjectWithoutErrors) {
    velto.work().write("openapi.yaml", "openapi: 3.0.3\npaths: {}\n");
    CliResult r = publish({"--check"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, AllOf(HasSubstr("0 errors, 0 warnings (3 pages, 2 assets checked)\n"),
                             HasSubstr("Documentation published successfully!")));
    EXPECT_EQ(paths(state()["pages"], "filePath"),
              (std::vector<std::string>{"README.md", "docs/guide/usage.md", "docs/setup.md"}));
}

// A page that cannot be read is named as the documentation folder is
// configured, in the finding and in the system's failure it quotes, whether
// the check runs alone or before a publish; never by the path it was opened
// through. A link that leads nowhere fails the read for root too.
TEST_F(PublishTest, APageTheCheckCannotReadIsNamedFromTheConfiguredFolder) {
    struct Case {
        const char* docsFolder;
        const char* page;  // the dangling link, below the project folder
        const char* finding;
    };
    const Case cases[] = {
        {"docs", "docs/gone.md",
         "docs/gone.md:1:1: error: cannot read: open docs/gone.md: no such file or directory\n"},
        {"./docs/", "docs/guide/gone.md",
         "docs/guide/gone.md:1:1: error: cannot read: open docs/guide/gone.md: no such file or "
         "directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docsFolder);
        writeProject();
        velto.work().write("velto.yaml", std::string("service: Payments\nslug: payments\n"
                                                     "config:\n    docsFolder: ") +
                                             c.docsFolder + "\n");
        fs::create_symlink("nowhere.md", velto.workDir() / c.page);
        platform.clearRequests();
        for (const auto& args :
             {std::vector<std::string>{"docs", "check"}, {"docs", "publish", "--yes", "--check"}}) {
            CliResult r = velto.run(args);
            EXPECT_EQ(r.status, 1) << args[1];
            EXPECT_THAT(r.out, HasSubstr(c.finding)) << args[1];
        }
        EXPECT_THAT(platform.requests(), IsEmpty());
    }
}

}  // namespace
}  // namespace velto::test
