// The forms a comparison is shown in: exact text for people, JSON and
// SARIF documents that programs parse, and workflow command lines whose
// escaping keeps a hostile message from starting a command of its own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reporting/annotations.hpp"
#include "specdiff/report.hpp"

namespace velto::specdiff {
namespace {

using reporting::Annotation;
using reporting::GithubAnnotations;
using reporting::SarifLog;

// Builds the two shapes a format must tell apart: a removal with an old value and no new one, and
// an addition with the reverse, so both "POST -> none" and "none -> sort" get shown. The tests
// below index the list, so the breaking removal has to stay first and the info addition second.
std::vector<Change> sample() {
    Change removed;
    removed.rule = "operation-removed";
    removed.level = Level::Breaking;
    removed.oldPointer = "/paths/~1pets/post";
    // The removed operation has no node on the new side, so the pointer stops at the path item
    // that held it and the position is that item's. In a JSON Pointer a slash inside a key is
    // written ~1, so ~1pets is the key /pets.
    removed.newPointer = "/paths/~1pets";
    removed.newPosition = {12, 3};
    removed.oldValue = "POST";
    removed.message = "POST /pets: operation removed";
    Change added;
    added.rule = "parameter-added-optional";
    added.level = Level::Info;
    added.oldPointer = "/paths/~1pets/get";
    added.newPointer = "/paths/~1pets/get/parameters/0";
    added.newPosition = {20, 11};
    added.newValue = "sort";
    added.message = "GET /pets: optional query parameter 'sort' added";
    return {removed, added};
}

// A change's position belongs to the new document, so text lines and annotations carry the second
// name; the JSON report gives both.
const Sides kSides{"old.yaml", "api/new.yaml"};

TEST(SpecDiffFormats, TextLinesAndSummary) {
    EXPECT_EQ(TextReport(sample(), kSides),
              "api/new.yaml:12:3: breaking: POST /pets: operation removed (POST -> none) "
              "[operation-removed]\n"
              "api/new.yaml:20:11: info: GET /pets: optional query parameter 'sort' added (none "
              "-> sort) [parameter-added-optional]\n"
              "2 changes: 1 breaking, 0 warnings, 1 info\n");
    EXPECT_EQ(TextReport({}, kSides), "no changes\n");
    std::vector<Change> hostile = sample();
    // A raw line break would split one change over two output lines, so the expected line has a ?
    // in its place.
    hostile[0].message = "POST /p\nets";
    EXPECT_EQ(ChangeLines(hostile, kSides)[0],
              "api/new.yaml:12:3: breaking: POST /p?ets (POST -> none) [operation-removed]");
}

TEST(SpecDiffFormats, JsonHoldsBothPointersAndTheCounts) {
    const auto doc = nlohmann::json::parse(JsonReport(sample(), kSides));
    EXPECT_EQ(doc["old"], "old.yaml");
    EXPECT_EQ(doc["new"], "api/new.yaml");
    ASSERT_EQ(doc["changes"].size(), 2u);
    const auto& first = doc["changes"][0];
    EXPECT_EQ(first["rule"], "operation-removed");
    EXPECT_EQ(first["level"], "breaking");
    EXPECT_EQ(first["old"]["pointer"], "/paths/~1pets/post");
    EXPECT_EQ(first["old"]["value"], "POST");
    EXPECT_EQ(first["new"]["pointer"], "/paths/~1pets");
    EXPECT_EQ(first["new"]["line"], 12);
    EXPECT_EQ(first["new"]["column"], 3);
    // Comparing the whole object also fails on an extra or missing key, and requires the zero
    // count for warnings to be present.
    EXPECT_EQ(doc["summary"], nlohmann::json({{"breaking", 1}, {"warning", 0}, {"info", 1}}));
}

TEST(SpecDiffFormats, GithubCommandsEscapeWhatWouldEndThem) {
    // The second case puts into the file name the comma and colon that separate properties, and
    // into the message a percent sign and a line break. The percent sign must be escaped before
    // the rest: done last, it would turn %0A into %250A. Colons in the message stay as they are.
    const std::vector<Annotation> cases = {
        {"a.yaml", 3, 4, Annotation::Level::Error, "r-1", "plain"},
        {"dir,x:y.yaml", 1, 1, Annotation::Level::Warning, "r-2", "100% of\nit::error"},
        {"a.yaml", 9, 2, Annotation::Level::Note, "r-3", "note"},
    };
    EXPECT_EQ(GithubAnnotations(cases),
              "::error file=a.yaml,line=3,col=4,title=r-1::plain\n"
              "::warning file=dir%2Cx%3Ay.yaml,line=1,col=1,title=r-2::100%25 of%0Ait::error\n"
              "::notice file=a.yaml,line=9,col=2,title=r-3::note\n");
}

// The parts of SARIF 2.1.0 a code-scanning view needs: one run whose tool
// lists each rule once, and results that point at the rule by id and index
// with a level from the schema's list and a region from 1.
TEST(SpecDiffFormats, SarifRunWithRulesAndPlacedResults) {
    const auto doc =
        nlohmann::json::parse(SarifLog({"velto", "1.2.3", ""}, ToAnnotations(sample(), kSides)));
    EXPECT_EQ(doc["version"], "2.1.0");
    ASSERT_EQ(doc["runs"].size(), 1u);
    const auto& run = doc["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "velto");
    EXPECT_EQ(run["tool"]["driver"]["version"], "1.2.3");
    // Sizes are asserted before indexing because doc is const, and nlohmann's const operator[]
    // neither creates nor checks for a missing element.
    ASSERT_EQ(run["tool"]["driver"]["rules"].size(), 2u);
    EXPECT_EQ(run["tool"]["driver"]["rules"][1]["id"], "parameter-added-optional");
    ASSERT_EQ(run["results"].size(), 2u);
    const auto& second = run["results"][1];
    EXPECT_EQ(second["ruleId"], "parameter-added-optional");
    EXPECT_EQ(second["ruleIndex"], 1);
    // Level::Info becomes SARIF's note, while Breaking becomes error.
    EXPECT_EQ(second["level"], "note");
    EXPECT_EQ(run["results"][0]["level"], "error");
    EXPECT_EQ(second["message"]["text"],
              "GET /pets: optional query parameter 'sort' added (none -> sort)");
    const auto& location = second["locations"][0]["physicalLocation"];
    EXPECT_EQ(location["artifactLocation"]["uri"], "api/new.yaml");
    EXPECT_EQ(location["region"]["startLine"], 20);
    EXPECT_EQ(location["region"]["startColumn"], 11);

    // A rule used twice is listed once and both results point at it.
    std::vector<Annotation> twice = {{"a", 1, 1, Annotation::Level::Error, "same", "x"},
                                     {"a", 2, 1, Annotation::Level::Error, "same", "y"}};
    const auto again = nlohmann::json::parse(SarifLog({"velto", "dev", ""}, twice));
    EXPECT_EQ(again["runs"][0]["tool"]["driver"]["rules"].size(), 1u);
    EXPECT_EQ(again["runs"][0]["results"][1]["ruleIndex"], 0);
}

TEST(SpecDiffFormats, FormatWords) {
    EXPECT_EQ(ParseFormat("sarif").value(), Format::Sarif);
    EXPECT_EQ(ParseFormat("github").value(), Format::Github);
    EXPECT_EQ(ParseFormat("xml").error().text(),
              "invalid format \"xml\": use text, json, github or sarif");
    // The counts are given as breaking, warning, info, and 1 + 1 + 0 makes the total of 2. One
    // warning is singular here where zero reads "0 warnings" in the text report; info has no
    // plural.
    EXPECT_EQ(SummaryLine({1, 1, 0}), "2 changes: 1 breaking, 1 warning, 0 info");
}

}  // namespace
}  // namespace velto::specdiff
