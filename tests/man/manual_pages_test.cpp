// The pages velto-man writes, formatted by the tools that read them, and
// checked against what the programs really do: the environment variables
// their code reads and the place of the credential store.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "config/config.hpp"
#include "man/pages.hpp"
#include "project/keys.hpp"
#include "support/cli_runner.hpp"
#include "support/env_guard.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

// The result points into `page`, so the page has to outlive it. Titles are compared exactly, and a
// page without the section gives null, which the caller has to check.
const cli::ManSection* findSection(const cli::ManPage& page, std::string_view title) {
    for (const auto& s : page.sections)
        if (s.title == title) return &s;
    return nullptr;
}

// Every page written where groff and man can read it.
class ManualPages : public ::testing::Test {
protected:
    // Each page is saved as its name plus `.1`, whatever its section: velto.yaml, whose heading
    // says section 5, lands in velto.yaml.1. The tests build their paths by the same rule.
    void SetUp() override {
        for (const auto& page : manual::AllPages())
            files.push_back(
                folder.write(page.name + ".1", cli::RenderManPage(page, manual::Footer())));
    }

    TempDir folder;
    std::vector<fs::path> files;
};

TEST_F(ManualPages, GroffFormatsEveryPageWithoutAWarning) {
    ASSERT_GE(files.size(), 3u);
    CliRunner groff("/usr/bin/groff");
    for (const auto& file : files) {
        // `-z` drops the formatted output and `-ww` turns on groff's warnings. A warning leaves
        // the exit status at 0, so the empty error stream is what shows that there was none.
        CliResult r = groff.run({"-man", "-ww", "-z", file.string()});
        EXPECT_EQ(r.status, 0) << file.filename();
        EXPECT_EQ(r.err, "") << file.filename();
    }
}

TEST_F(ManualPages, ManShowsThePagesSections) {
    CliRunner man("/usr/bin/man");
    // The width decides where man breaks lines, and a phrase broken over two lines would not be
    // found below, so it is fixed here.
    man.setEnv("MANWIDTH", "80");
    struct Case {
        std::string page;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"velto",
         {"velto - VeltoDocs CLI tool", "docs publish", "ENVIRONMENT", "VELTO_API_URL", "FILES",
          "~/.config/velto/config.json", "EXIT STATUS", "130", "velto-platform(1)"}},
        {"velto-docs-publish",
         {"velto docs publish [flags]", "--force-upload", "-y, --yes", "velto-docs(1)"}},
        {"velto-docs-init", {"--asset-extensions strings", "[.png,.jpg,.jpeg,.gif,.svg]"}},
        {"velto-platform", {"velto-platform [flags]", "--listen HOST:PORT", "DIR/platform.db"}},
        {"velto.yaml",
         {"VELTO.YAML(5)", "velto.yaml - the project file of velto", "slug text", "Required.",
          "THE CONFIG BLOCK", "readmePath path", "Default: README.md.", "apiSpecPath: openapi.yaml",
          "THE CHECK BLOCK", "uploadLinkedFiles", "velto-docs-init(1)"}},
    };
    for (const Case& c : cases) {
        CliResult r = man.run({"-l", (folder.path() / (c.page + ".1")).string()});
        EXPECT_EQ(r.status, 0) << c.page << ": " << r.err;
        for (const auto& text : c.shown)
            EXPECT_NE(r.out.find(text), std::string::npos) << c.page << " lacks " << text;
    }
}

// The names given to getenv("...") in the C++ files below `folder`. Files
// for Windows alone are left out: the pages describe the builds that install
// them.
std::set<std::string> variablesReadIn(const fs::path& folder) {
    // Captures the quoted name: `std::getenv("HOME")` yields HOME, while a name passed as a
    // constant or variable is not seen. The backslash before the last quote keeps the raw string
    // from ending there.
    static const std::regex call(R"(getenv\(\s*"([A-Za-z_][A-Za-z0-9_]*)\")");
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto& path = entry.path();
        std::string name = path.filename().string();
        if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
        if (name.ends_with("_win.cpp")) continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string content = text.str();
        // The iterator and its matches refer to the characters of `content`, so that has to be a
        // named string that outlives the loop.
        for (std::sregex_iterator m(content.begin(), content.end(), call), end; m != end; ++m)
            out.insert((*m)[1]);
    }
    return out;
}

// The variables documented as read by the program's own code.
std::set<std::string> ownVariables(const std::vector<manual::EnvironmentVariable>& documented) {
    std::set<std::string> out;
    for (const auto& v : documented)
        if (v.readBy.empty()) out.insert(v.names.begin(), v.names.end());
    return out;
}

// A file that cannot be opened gives an empty string, not an error. The test below still fails
// then, at its minimum of keys or at the search for the table.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// velto.yaml's page and the README's table come from the declarations of
// project/keys.hpp: every key the loader reads must be declared there, and
// the README must hold the table as it is generated today.
TEST(ManualHonesty, ProjectFileKeysAreTheLoadersAndTheReadmeHoldsTheirTable) {
    const fs::path source = VELTO_SOURCE_DIR;
    // Takes the key from a read such as `(node, "slug")` or `(node["slug"]`. Only these five
    // variable names are recognized, so a loader function that calls its node something else needs
    // its name added here.
    static const std::regex read(
        R"re([(\[]\s*(?:root|node|map|item|entry)\s*[,\[]\s*"([A-Za-z]+)")re");
    const std::string loader = readFile(source / "src/project/parse.cpp");
    std::set<std::string> readKeys;
    for (std::sregex_iterator m(loader.begin(), loader.end(), read), end; m != end; ++m)
        readKeys.insert((*m)[1]);
    std::set<std::string> declared;
    for (auto names : {std::span<const std::string_view>(project::kTopLevelKeys),
                       std::span<const std::string_view>(project::kConfigKeys),
                       std::span<const std::string_view>(project::kCheckKeys),
                       std::span<const std::string_view>(project::kLinkKeys),
                       std::span<const std::string_view>(project::kMetadataKeys)})
        for (auto name : names) declared.insert(std::string(name));
    // If parse.cpp moves or its variables are renamed, the pattern finds little or nothing and the
    // loop below would pass unchecked; this minimum makes that a failure.
    ASSERT_GE(readKeys.size(), 20u);
    for (const auto& key : readKeys) EXPECT_TRUE(declared.contains(key)) << key;

    const std::string table = manual::ProjectFileMarkdown();
    for (const auto& key : declared) EXPECT_NE(table.find(key), std::string::npos) << key;
    // The table is sought as one block, character for character, so even a changed space in the
    // README fails.
    EXPECT_NE(readFile(source / "README.md").find(table), std::string::npos)
        << "README.md lacks the table of velto.yaml's keys as velto-man "
           "--project-file-table prints it:\n"
        << table;
}

TEST(ManualHonesty, EnvironmentIsWhatTheCodeReads) {
    const fs::path source = VELTO_SOURCE_DIR;
    // Comparing whole sets checks both directions: a variable read but not documented fails, and
    // so does one still documented that the code no longer reads.
    EXPECT_EQ(ownVariables(manual::VeltoEnvironment()), variablesReadIn(source / "src"));
    EXPECT_EQ(ownVariables(manual::PlatformEnvironment()), variablesReadIn(source / "platform"));
}

TEST(ManualHonesty, CredentialStoreIsWhereTheProgramKeepsIt) {
    EnvGuard home("HOME", "/home/someone");
    auto store = config::GetConfigFilePath();
    ASSERT_TRUE(store.has_value());
    auto pages = manual::VeltoPages();
    // `files` points into `pages`, which is therefore kept in a variable.
    const cli::ManSection* files = findSection(pages.front(), "FILES");
    ASSERT_NE(files, nullptr);
    auto documented = std::ranges::find_if(
        files->items, [](const cli::ManItem& i) { return i.names.front().starts_with("~/"); });
    ASSERT_NE(documented, files->items.end());
    // `substr(1)` drops the tilde and keeps the slash: `~/.config/velto/config.json` becomes
    // `/home/someone/.config/velto/config.json`.
    EXPECT_EQ("/home/someone" + documented->names.front().substr(1), store->string());
}

}  // namespace
}  // namespace velto::test
