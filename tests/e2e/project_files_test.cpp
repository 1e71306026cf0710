// What `velto docs publish` is willing to read: only regular files, and only
// inside the project folder. A link to the credential store once had the
// platform serve the user's tokens.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class ProjectFilesTest : public PublishTest {
protected:
    fs::path work(const std::string& relative) const { return velto.workDir() / relative; }
    fs::path store() const { return fs::canonical(velto.home() / kCredentialStore); }
    // Put a link to `target` in place of the project's `relative`.
    void replaceWithLink(const std::string& relative, const fs::path& target) {
        fs::remove_all(work(relative));
        fs::create_symlink(target, work(relative));
    }
};

TEST_F(ProjectFilesTest, LinkedFilesLeadingOutAreSkippedAndNamed) {
    fs::create_symlink(store(), work("docs/token.md"));
    fs::create_symlink(store(), work("docs/img/token.png"));
    // Links that stay inside the project keep working.
    velto.work().write("shared/banner.png", "png-bytes-3");
    fs::create_symlink("../../shared/banner.png", work("docs/img/banner.png"));
    fs::create_symlink("setup.md", work("docs/start.md"));

    CliResult r = publish();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out,
                AllOf(HasSubstr("Skipping docs/img/token.png: it links to a file outside the "
                                "project folder\n"),
                      HasSubstr("Skipping docs/token.md: it links to a file outside the project "
                                "folder\n"),
                      HasSubstr("Found 4 documentation file(s)"),
                      HasSubstr("Found 3 image(s) and media file(s)")));
    nlohmann::json s = state();
    EXPECT_EQ(paths(s["pages"], "filePath"),
              (std::vector<std::string>{"README.md", "docs/guide/usage.md", "docs/setup.md",
                                        "docs/start.md"}));
    EXPECT_EQ(
        paths(s["assets"], "path"),
        (std::vector<std::string>{"docs/img/banner.png", "docs/img/logo.png", "docs/img/old.png"}));
    for (const auto& request : platform.requests())
        EXPECT_THAT(request.at("query").get<std::string>(), Not(HasSubstr("token"))) << request;
}

// The documentation folder, the README and the OpenAPI file are named in
// velto.yaml: one that leads out of the project, or a named pipe or device
// in place of a file, is an error before anything is sent.
TEST_F(ProjectFilesTest, ConfiguredFilesLeadingOutFailBeforeAnythingIsSent) {
    ASSERT_EQ(publish().status, 0);
    const fs::path outsideDocs = velto.homeDir().mkdir("notes");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"README", [&] { replaceWithLink("README.md", store()); },
         "security error: readmePath 'README.md' leads outside the project folder (to " +
             store().string() + ")"},
        {"OpenAPI file", [&] { replaceWithLink("openapi.yaml", store()); },
         "security error: apiSpecPath 'openapi.yaml' leads outside the project folder (to " +
             store().string() + ")"},
        {"docs folder", [&] { replaceWithLink("docs", outsideDocs); },
         "security error: docsFolder 'docs' leads outside the project folder (to " +
             fs::canonical(outsideDocs).string() + ")"},
        {"OpenAPI pipe",
         [&] {
             fs::remove(work("openapi.yaml"));
             ASSERT_EQ(::mkfifo(work("openapi.yaml").c_str(), 0600), 0);
         },
         "apiSpecPath 'openapi.yaml' is not a regular file"},
        {"OpenAPI device",
         [&] {
             velto.work().write("velto.yaml",
                                "service: Payments\nslug: payments\n"
                                "config:\n    docsFolder: docs\n    apiSpecPath: /dev/zero\n");
         },
         "security error: apiSpecPath cannot access parent directories"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeProject();
        c.arrange();
        platform.clearRequests();
        CliResult r = publish();
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.error + "\n"));
        EXPECT_TRUE(platform.requests().empty()) << platform.requests();
    }
}

// A named pipe among the images once hung the publish, with the lock held,
// until it was killed: opening it waited for a writer.
TEST_F(ProjectFilesTest, NamedPipeAmongImagesFailsInsteadOfHanging) {
    ASSERT_EQ(publish().status, 0);
    ASSERT_EQ(::mkfifo(work("docs/img/pipe.png").c_str(), 0600), 0);
    CliResult r = publish();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("error uploading documentation: failed to scan for assets: read " +
                                 work("docs/img/pipe.png").string() + ": not a regular file"));
    EXPECT_TRUE(state()["lock"].is_null());
}

// The file given to spec publish is the user's explicit choice: it may lie
// anywhere, but only a regular file is read.
TEST_F(ProjectFilesTest, SpecPublishTakesAnyRegularFileButNoDevice) {
    ASSERT_EQ(publish().status, 0);
    platform.clearRequests();
    CliResult device = velto.run({"spec", "publish", "/dev/zero"});
    EXPECT_EQ(device.status, 1);
    EXPECT_THAT(device.err, HasSubstr("spec file is not a regular file: /dev/zero\n"));
    EXPECT_TRUE(platform.requests().empty());

    const fs::path outside =
        velto.homeDir().write("build/openapi.json", "{\"openapi\":\"3.1.0\",\"paths\":{}}");
    CliResult elsewhere = velto.run({"spec", "publish", outside.string()});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.out << elsewhere.err;
    EXPECT_EQ(state()["apiSpec"]["filePath"], "openapi.json");
}

}  // namespace
}  // namespace velto::test
