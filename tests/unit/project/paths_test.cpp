// Configured paths on each system: Windows takes either separator and the
// program sends, stores and writes forward slashes; elsewhere a backslash is
// a byte of a name and stays.
#include <gtest/gtest.h>

#include <string>

#include "project/init.hpp"
#include "project/load.hpp"
#include "project/settings.hpp"
#include "support/temp_dir.hpp"
#include "util/path.hpp"

namespace velto::project {
namespace {

using test::TempDir;

// `windows` on Windows, `elsewhere` on every other system.
std::string onHost(const char* windows, const char* elsewhere) {
    return util::BackslashSeparates() ? windows : elsewhere;
}

// The accessors must return the converted form, so that their callers need not convert. The YAML
// values stand in single quotes, where a backslash is an ordinary character; in double quotes it
// would start an escape. A value that mixes both separators has only its backslash replaced on
// Windows.
TEST(ConfiguredPaths, BackslashesInVeltoYamlAreSeparatorsOnWindowsOnly) {
    struct Case {
        const char* what;
        const char* yaml;
        std::string docsFolder, readme, apiSpec;
    } cases[] = {
        {"every key", R"(service: s
slug: s
config:
  docsFolder: 'docs\guide'
  readmePath: 'docs\INTRO.md'
  apiSpecPath: 'api\v1/openapi.yaml'
)",
         onHost("docs/guide", "docs\\guide"), onHost("docs/INTRO.md", "docs\\INTRO.md"),
         onHost("api/v1/openapi.yaml", "api\\v1/openapi.yaml")},
        {"docsPath", "service: s\nslug: s\ndocsPath: 'manual\\en'\n",
         onHost("manual/en", "manual\\en"), "README.md", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("velto.yaml", c.yaml);
        auto config = loadVeltoYaml(dir.path());
        ASSERT_TRUE(config) << c.what << ": " << config.error().text();
        // The second case sets docsPath alone, so this also shows that the fallback value is
        // converted like the others.
        EXPECT_EQ(DocsFolder(*config), c.docsFolder) << c.what;
        EXPECT_EQ(ReadmePath(*config), c.readme) << c.what;
        EXPECT_EQ(ApiSpecPath(*config), c.apiSpec) << c.what;
    }
}

TEST(ConfiguredPaths, DocsInitWritesForwardSlashesOnWindows) {
    TempDir dir;
    // The paths go in with backslashes on every system, so any conversion seen below was made by
    // InitProject. It has to succeed before the file can be read.
    ASSERT_TRUE(InitProject(dir.path(), "Guide", "guide", "", {}, "docs\\guide",
                            "docs\\guide\\README.md", kDefaultAssetExtensions, ""));
    const std::string written = dir.read("velto.yaml");
    // The newline in the searched text pins the end of the value and shows that it is written
    // without quotes.
    EXPECT_NE(written.find("docsFolder: " + onHost("docs/guide", "docs\\guide") + "\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find(
                  "readmePath: " + onHost("docs/guide/README.md", "docs\\guide\\README.md") + "\n"),
              std::string::npos)
        << written;
}

}  // namespace
}  // namespace velto::project
