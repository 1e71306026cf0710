/*
 * Gives checkOpenApi small YAML and JSON texts and compares what it finds, as lines of place,
 * severity and message. The tables cover the version and paths keys, syntax errors, repeated
 * operationIds and the nesting limits of both formats. The last test sets the process-wide
 * interrupt flag and expects the check to fail instead of returning findings. That flag has to be
 * cleared again before another test runs.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "check/openapi.hpp"
#include "util/interrupt.hpp"
#include "util/scope_exit.hpp"

namespace velto::check {
namespace {

using Lines = std::vector<std::string>;

// Turns each finding into "line:column severity: message". A check that fails as a whole becomes a
// single "failed: " line, so a table can expect it like a finding and an unexpected failure shows
// its text in the comparison.
Lines findingsOf(std::string_view text) {
    Lines out;
    auto findings = checkOpenApi(text, "api.yaml");
    if (!findings) return {"failed: " + findings.error().text()};
    for (const Finding& f : *findings)
        out.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " +
                      (f.severity == Severity::Error ? "error: " : "warning: ") + f.message);
    return out;
}

TEST(CheckOpenApi, VersionKeyAndPathsMakeADocument) {
    const struct {
        const char* name;
        std::string text;
        Lines findings;
    } cases[] = {
        {"3.0 YAML", "openapi: 3.0.3\ninfo: {title: A}\npaths: {}\n", {}},
        {"2.0", "swagger: \"2.0\"\npaths:\n  /a: {}\n", {}},
        {"minified JSON", R"({"openapi":"3.0.0","paths":{"/a":{}}})", {}},
        {"JSON with an escaped surrogate pair",
         "{\"openapi\": \"3.0.0\", \"info\": "
         "{\"title\": \"\\ud83d\\ude80\"}, \"paths\": {}}",
         {}},
        {"3.1 with webhooks alone", "openapi: 3.1.0\nwebhooks: {}\n", {}},
        {"empty", "\xEF\xBB\xBF \n", {"1:1 error: the file is empty"}},
        {"Markdown",
         "# Payments\n\nTakes payments.\n",
         {"3:1 error: the top level is not a mapping of keys"}},
        {"no version",
         "info: {}\npaths: {}\n",
         {"1:1 error: no 'openapi' (3.x) or 'swagger' (2.0) version key"}},
        {"wrong versions",
         "openapi: 2.5\npaths: {}\n",
         {"1:10 error: openapi version '2.5' is not 3.x"}},
        {"old swagger",
         "swagger: '1.2'\npaths: {}\n",
         {"1:10 error: swagger version '1.2' is not 2.0"}},
        {"no paths",
         "openapi: 3.0.0\n",
         {"1:1 error: no 'paths' key: the document describes no API"}},
        {"3.1 without anything",
         "openapi: 3.1.0\n",
         {"1:1 error: no 'paths' key: the document describes no API"}},
        {"paths a list",
         "openapi: 3.0.0\npaths: [a]\n",
         {"2:8 error: 'paths' is not a mapping of paths"}},
        {"YAML syntax",
         "openapi: 3.0.0\npaths: {\n",
         {"3:1 error: did not find expected node content"}},
        {"broken JSON",
         "{\"openapi\": \"3.0.0\",\n \"paths\": }",
         {"2:11 error: not valid JSON: syntax error while parsing value - unexpected '}'; expected "
          "'[', '{', or a literal"}},
        {"repeated operationIds",
         "openapi: 3.0.0\npaths:\n  /a:\n    get: {operationId: list}\n    post:\n      "
         "operationId: list\n"
         "  /b:\n    get:\n      operationId: list\n",
         {"6:20 warning: duplicate operationId 'list' (first used at line 4)",
          "9:20 warning: duplicate operationId 'list' (first used at line 4)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(findingsOf(c.text), c.findings) << c.name;
}

// Builds that many lists inside each other, with the inside text in the innermost one: nested(2,
// "a") gives "[[a]]".
std::string nested(std::size_t levels, std::string_view inside = "") {
    return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

// YAML stops at its own limit; JSON goes as deep as the JSON reader takes,
// read as JSON (without places) where YAML would not take it.
TEST(CheckOpenApi, RefusesNestingPastTheReadersLimits) {
    const std::string document = "openapi: 3.0.0\npaths: {}\nx: ";
    // Uses the operationId "a" twice, so the expected warning proves that the deep document was
    // really read and not just let through. The object is one level, which leaves 1023 for the
    // lists under x. The warning names 1:1 because this way of reading gives no places.
    const std::string twice = R"({"openapi":"3.0.0","paths":{"/a":{"get":{"operationId":"a"}},)"
                              R"("/b":{"get":{"operationId":"a"}}},"x":)";
    const struct {
        const char* name;
        std::string text;
        Lines findings;
    } cases[] = {
        {"YAML at the limit", document + nested(255) + "\n", {}},
        {"YAML past the limit",
         document + nested(256) + "\n",
         {"3:259 error: more than 256 levels of nesting"}},
        {"JSON at the limit",
         twice + nested(1023) + "}",
         {"1:1 warning: duplicate operationId 'a' (first used at line 1)"}},
        {"JSON past the limit", nested(1025), {"1:1025 error: more than 1024 levels of nesting"}},
        {"JSON past the limit, brackets in a text before",
         twice + "[\"[[\"," + nested(1023) + "]}",
         {"1:1128 error: more than 1024 levels of nesting"}},
    };
    // In the last case the object and the outer list are two levels, so the last of 1023 brackets
    // is level 1025. The text before them is 99 + 6 = 105 characters long, which puts that bracket
    // at column 1128. The two brackets inside the quoted text must not count, or the limit would
    // be passed two columns earlier.
    for (const auto& c : cases) EXPECT_EQ(findingsOf(c.text), c.findings) << c.name;
}

TEST(CheckOpenApi, StopsWhenInterrupted) {
    // Set up before the request, so the flag is cleared however the test ends. Left set, it would
    // make later checks in the same process fail as interrupted.
    util::ScopeExit clear([] { util::ClearInterrupt(); });
    util::RequestInterrupt(SIGTERM);
    // One text for each format, both without mistakes, so the interrupt is the one reason for the
    // failure. The single request above must hold for both rounds.
    for (const char* text : {"openapi: 3.0.0\npaths: {}\n", R"({"openapi": "3.0.0", "paths": {}})"})
        EXPECT_EQ(findingsOf(text), Lines{"failed: interrupted"}) << text;
}

}  // namespace
}  // namespace velto::check
