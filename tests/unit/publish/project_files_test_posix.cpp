// Nothing outside the project folder is read by a publish: the configured
// files are refused before anything is sent, and links met by the walks are
// skipped and named.
#include "project/project.hpp"
#include "publish/project_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "project/records.hpp"
#include "publish/assets.hpp"
#include "publish/pages.hpp"
#include "support/temp_dir.hpp"
#include "util/file_system.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;

// A project folder and, beside it, a folder of the user's other files.
class ProjectFilesTest : public ::testing::Test {
protected:
    // Declared before the two folders because both are made through it and members are initialised
    // in declaration order.
    test::TempDir root;
    fs::path project = root.mkdir("proj");
    fs::path elsewhere = root.mkdir("home");

    // The folder outside holds a file and a folder for links to lead to, while docs/a.md and
    // shared/logo.png are the targets of the links that stay inside the project.
    void SetUp() override {
        root.write("home/config.json", "{\"tokens\":[]}");
        root.mkdir("home/docs");
        root.write("proj/docs/a.md", "# A\n");
        root.write("proj/shared/logo.png", "png");
    }
    // `at` is relative to the project, but `target` is stored as given: a relative one is resolved
    // from the link's own folder, and it need not exist. Parent folders are made first because
    // creating a link does not make them.
    void link(const fs::path& target, const std::string& at) {
        fs::create_directories((project / at).parent_path());
        fs::create_symlink(target, project / at);
    }
};

TEST_F(ProjectFilesTest, ConfiguredFilesLeadingOutAreRefused) {
    struct Case {
        const char* name;
        std::string key;  // the velto.yaml key set to `value`
        std::string value;
        std::string error;  // empty: accepted
    };
    // The refusals name the resolved target, so the expected path is resolved too, in case the
    // temporary folder is itself reached through a link.
    const std::string store = fs::canonical(elsewhere / "config.json").string();
    // A configured file that does not exist passes this check. The last two cases lie inside the
    // project and are refused for their kind, not their place.
    const Case cases[] = {
        {"inside", "apiSpecPath", "shared/logo.png", ""},
        {"missing", "apiSpecPath", "nothing.yaml", ""},
        {"docs folder", "docsFolder", "out-docs",
         "security error: docsFolder 'out-docs' leads outside the project folder (to " +
             fs::canonical(elsewhere / "docs").string() + ")"},
        {"README", "readmePath", "out.md",
         "security error: readmePath 'out.md' leads outside the project folder (to " + store + ")"},
        {"spec", "apiSpecPath", "out.yaml",
         "security error: apiSpecPath 'out.yaml' leads outside the project folder (to " + store +
             ")"},
        {"spec pipe", "apiSpecPath", "pipe.yaml", "apiSpecPath 'pipe.yaml' is not a regular file"},
        {"README folder", "readmePath", "docs", "readmePath 'docs' is not a regular file"},
    };
    link(elsewhere / "docs", "out-docs");
    link(elsewhere / "config.json", "out.md");
    link(elsewhere / "config.json", "out.yaml");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // check that simply opened it would hang.
    ASSERT_EQ(::mkfifo((project / "pipe.yaml").c_str(), 0600), 0);
    for (const auto& c : cases) {
        // A fresh config for each case sets one key only, so a refusal can come from no other
        // value.
        project::VeltoConfig config;
        config.DocsPath = "./docs";
        if (c.key == "docsFolder") config.Config.DocsFolder = c.value;
        if (c.key == "readmePath") config.Config.ReadmePath = c.value;
        if (c.key == "apiSpecPath") config.Config.ApiSpecPath = c.value;
        auto checked =
            checkConfiguredFiles(project::projectOf(*util::ResolvePath(project), config));
        EXPECT_EQ(checked ? "" : checked.error().text(), c.error) << c.name;
    }
}

TEST_F(ProjectFilesTest, WalksSkipLinksLeadingOutAndKeepTheRest) {
    link(elsewhere / "config.json", "docs/secret.md");
    link(elsewhere / "config.json", "docs/img/secret.png");
    // Resolved from docs/img, this reaches shared/logo.png: outside docs but still inside the
    // project, so the walk must keep it.
    link("../../shared/logo.png", "docs/img/logo.png");
    link("a.md", "docs/alias.md");
    link("gone.png", "docs/img/dangling.png");
    // One collector serves all the walks below, and the filter holds it by reference, so what each
    // walk skips adds up for the last check.
    OutsideLinks outside(*util::ResolvePath(project));
    WalkFilter skip = [&](const WalkEntry& entry) { return outside.skip(entry); };

    auto pages = readMarkdownFiles(project.string(), "docs", skip);
    ASSERT_TRUE(pages) << pages.error().text();
    std::vector<std::string> pagePaths;
    for (const auto& page : *pages) pagePaths.push_back(page.FilePath);
    // The alias counts as a page of its own under the link's path, although it has the same
    // content as a.md.
    EXPECT_EQ(pagePaths, (std::vector<std::string>{"docs/a.md", "docs/alias.md"}));

    // A link that leads nowhere is not skipped: reading it fails as before.
    auto assets = scanDocsForAssets(project.string(), "docs", {".png"}, skip);
    ASSERT_FALSE(assets);
    EXPECT_EQ(assets.error().text(), "open " + (project / "docs/img/dangling.png").string() +
                                         ": no such file or directory");
    // This removes the link itself, so the same scan can now run to its end.
    fs::remove(project / "docs/img/dangling.png");
    assets = scanDocsForAssets(project.string(), "docs", {".png"}, skip);
    ASSERT_TRUE(assets) << assets.error().text();
    ASSERT_EQ(assets->size(), 1u);
    EXPECT_EQ((*assets)[0].RelativePath, "docs/img/logo.png");

    // Each link is named once, although three walks shared the collector.
    EXPECT_EQ(outside.paths(), (std::vector<std::string>{"docs/img/secret.png", "docs/secret.md"}));
}

}  // namespace
}  // namespace velto::publish
