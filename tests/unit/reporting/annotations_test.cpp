// The CI forms of findings: workflow annotation commands and SARIF.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "reporting/annotations.hpp"

namespace velto::reporting {
namespace {

using Level = Annotation::Level;

// In the properties a comma and a colon become %2C and %3A, since they would otherwise end a value
// or the property list. The message needs only its percent signs and line breaks escaped, so the
// colon in "next: line" stays as it is.
TEST(GithubAnnotations, OneEscapedCommandPerAnnotation) {
    const struct {
        const char* name;
        Annotation annotation;
        const char* line;
    } cases[] = {
        {"error with a title",
         {"docs/a.md", 3, 7, Level::Error, "broken-link", "link target 'b.md' does not exist"},
         "::error file=docs/a.md,line=3,col=7,title=broken-link::link target 'b.md' does not "
         "exist\n"},
        {"warning and notice, no title",
         {"a.md", 1, 1, Level::Warning, "", "w"},
         "::warning file=a.md,line=1,col=1::w\n"},
        {"note", {"a.md", 2, 1, Level::Note, "", "n"}, "::notice file=a.md,line=2,col=1::n\n"},
        // A path with the separators of the command itself, and a message
        // of several lines, stay one command.
        {"escapes",
         {"docs/a,b:c%.md", 1, 2, Level::Error, "k", "50% done\r\nnext: line"},
         "::error file=docs/a%2Cb%3Ac%25.md,line=1,col=2,title=k::50%25 done%0D%0Anext: line\n"},
    };
    // Each annotation is passed alone, so the expected line is the whole output, its final newline
    // included.
    for (const auto& c : cases) EXPECT_EQ(GithubAnnotations({c.annotation}), c.line) << c.name;
}

// What SARIF 2.1.0 requires of a log, a run, a result and a location, and
// what code-scanning tools read of them; checked on the parsed log.
void expectSarifShape(const nlohmann::json& log) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. Members read with
    // at() are required: a missing one throws, which fails the test as well.
    ASSERT_TRUE(log.is_object());
    EXPECT_EQ(log.at("version"), "2.1.0");
    ASSERT_TRUE(log.at("runs").is_array());
    for (const auto& run : log.at("runs")) {
        const auto& driver = run.at("tool").at("driver");
        EXPECT_TRUE(driver.at("name").is_string());
        std::vector<std::string> ids;
        // The rules may be left out, and then no result may carry a ruleIndex.
        for (const auto& rule : driver.value("rules", nlohmann::json::array()))
            ids.push_back(rule.at("id").get<std::string>());
        // A set drops duplicates, so equal sizes mean that no rule id occurs twice.
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
        for (const auto& result : run.at("results")) {
            EXPECT_TRUE(result.at("message").at("text").is_string());
            const std::set<std::string> levels = {"none", "note", "warning", "error"};
            EXPECT_TRUE(levels.contains(result.at("level").get<std::string>()));
            // The index is optional, but where it is given it must lead to the rule that ruleId
            // names.
            if (result.contains("ruleIndex")) {
                EXPECT_EQ(ids.at(result.at("ruleIndex").get<std::size_t>()), result.at("ruleId"));
            }
            for (const auto& location : result.at("locations")) {
                const auto& physical = location.at("physicalLocation");
                EXPECT_TRUE(physical.at("artifactLocation").at("uri").is_string());
                // Lines and columns count from 1, so a zero would point nowhere.
                EXPECT_GE(physical.at("region").at("startLine").get<int>(), 1);
                EXPECT_GE(physical.at("region").at("startColumn").get<int>(), 1);
            }
        }
    }
}

TEST(SarifLog, OneRunWithARulePerKindAndAResultPerAnnotation) {
    // Two annotations share a kind, to show that they share a rule. The last has no kind, and its
    // path and message hold bytes that are not valid UTF-8.
    const std::vector<Annotation> annotations = {
        {"docs/a.md", 3, 7, Level::Error, "broken-link", "gone"},
        {"docs/b.md", 1, 1, Level::Warning, "raw-html", "removed"},
        {"docs/c.md", 9, 2, Level::Error, "broken-link", "also gone"},
        {"docs/\xff.md", 1, 1, Level::Note, "", "not UTF-8 \xfe"},
    };
    // The parser throws on invalid UTF-8, so getting past this line shows that the stray bytes did
    // not reach the log as they were.
    const nlohmann::json log = nlohmann::json::parse(SarifLog({"velto", "1.2.3", ""}, annotations));
    expectSarifShape(log);
    const auto& run = log.at("runs").at(0);
    EXPECT_EQ(run.at("tool").at("driver").at("version"), "1.2.3");
    const auto& rules = run.at("tool").at("driver").at("rules");
    // Four annotations give two rules: broken-link counts once and the empty kind makes none.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules.at(0).at("id"), "broken-link");
    EXPECT_EQ(rules.at(1).at("id"), "raw-html");
    const auto& results = run.at("results");
    ASSERT_EQ(results.size(), 4u);
    // The third result points back to the rule the first one uses. Results keep the order of the
    // annotations.
    EXPECT_EQ(results.at(2).at("ruleIndex"), 0);
    EXPECT_EQ(results.at(1).at("level"), "warning");
    EXPECT_EQ(results.at(3).at("level"), "note");
    // Without a kind there is no rule to name, so the member is left out rather than written
    // empty.
    EXPECT_FALSE(results.at(3).contains("ruleId"));
    const auto& where = results.at(0).at("locations").at(0).at("physicalLocation");
    EXPECT_EQ(where.at("artifactLocation").at("uri"), "docs/a.md");
    EXPECT_EQ(where.at("region").at("startLine"), 3);
    EXPECT_EQ(where.at("region").at("startColumn"), 7);

    // No findings is still a log with its run.
    const nlohmann::json empty = nlohmann::json::parse(SarifLog({"velto", "", ""}, {}));
    // The shape check would also accept an empty list of runs, so the next line asks for the first
    // run by index.
    expectSarifShape(empty);
    EXPECT_TRUE(empty.at("runs").at(0).at("results").empty());
}

}  // namespace
}  // namespace velto::reporting
