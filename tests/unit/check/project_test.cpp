// The whole check in-process, on small projects: velto.yaml's own mistakes
// and the paths it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check.hpp"
#include "support/temp_dir.hpp"

namespace velto::check {
namespace {

using Lines = std::vector<std::string>;

// Runs the check on a new project that differs from call to call in its velto.yaml alone. The docs
// folder and the README exist and have no mistakes, so the findings come from what the yaml says.
Lines checkWith(const std::string& veltoYaml) {
    test::TempDir dir;
    dir.write("velto.yaml", veltoYaml);
    dir.write("docs/index.md", "# Index\n");
    dir.write("README.md", "# Readme\n");
    auto report = checkProject(dir.path());
    // A check that could not run is returned as a line of its own, which matches no expected
    // finding and shows the error text in the test output.
    if (!report) return {"failed: " + report.error().text()};
    Lines out;
    for (const Finding& f : report->findings) out.push_back(formatFinding(f));
    return out;
}

// A missing or empty value is reported at its key, as 2:1 for "slug:", and a wrong value at the
// value itself: in "docsPath: guides" the value starts at column 11. In the case with both
// docsPath and docsFolder, docsPath names a folder that exists, so the finding for manual shows
// that docsFolder is the one looked up.
TEST(CheckProject, ProjectFileMistakesAtTheirPlace) {
    const struct {
        const char* name;
        std::string yaml;
        Lines findings;
    } cases[] = {
        {"clean", "service: A\nslug: a-1\n", {}},
        {"service and slug empty",
         "service: ''\nslug:\n",
         {"velto.yaml:1:1: error: service is required", "velto.yaml:2:1: error: slug is required"}},
        {"bad slugs",
         "service: A\nslug: a--b\n",
         {"velto.yaml:2:7: error: slug 'a--b' must be lower-case letters and digits in words "
          "joined by single hyphens"}},
        {"missing docs folder",
         "service: A\nslug: a\ndocsPath: guides\n",
         {"velto.yaml:3:11: error: documentation folder 'guides' does not exist"}},
        {"docsFolder wins over docsPath",
         "service: A\nslug: a\ndocsPath: docs\nconfig:\n  docsFolder: manual\n",
         {"velto.yaml:5:15: error: documentation folder 'manual' does not exist"}},
        {"missing README and OpenAPI file",
         "service: A\nslug: a\nconfig:\n  readmePath: READ.md\n  apiSpecPath: api.yaml\n",
         {"velto.yaml:4:15: error: README 'READ.md' does not exist",
          "velto.yaml:5:16: error: OpenAPI file 'api.yaml' does not exist"}},
        {"leaving the project",
         "service: A\nslug: a\nconfig:\n  docsFolder: ../shared\n",
         {"velto.yaml:4:15: error: security error: docsFolder cannot access parent directories"}},
        {"syntax",
         "service: [A\n",
         {"velto.yaml:2:1: error: did not find expected ',' or ']' (while parsing a flow sequence "
          "at line 1, column 10)"}},
        {"shape",
         "service:\n  - A\nslug: a\n",
         {"velto.yaml:2:3: error: service must be a text, not a list"}},
    };
    // The whole list is compared, in order, so an extra finding fails a case just as a missing one
    // does.
    for (const auto& c : cases) EXPECT_EQ(checkWith(c.yaml), c.findings) << c.name;
}

}  // namespace
}  // namespace velto::check
