/*
 * Orders, regrades, counts and prints the findings of a check. Sorting and the switch to errors
 * edit the caller's vector in place, while the other functions only read, so both must run before
 * any output that should reflect them. The text forms replace control characters, whereas the JSON
 * is built from the raw strings and leaves escaping to the library.
 */
#include "check/finding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace velto::check {
namespace {

const char* severityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

// Bytes from 0x80 up pass through, so UTF-8 text survives. Without the cast they would be negative
// where char is signed, and turn into "?".
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Fits only nouns that take a plain "s": 0 gives "0 pages", 1 gives "1 page".
std::string counted(std::size_t n, std::string_view noun) {
    return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

}  // namespace

void sortFindings(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        // Paths compare by byte value, so "Z.md" comes before "a.md".
        if (a.path != b.path) return a.path < b.path;
        if (a.line != b.line) return a.line < b.line;
        return a.column < b.column;
    });
}

void makeWarningsErrors(std::vector<Finding>& findings) {
    for (Finding& finding : findings) finding.severity = Severity::Error;
}

std::size_t countErrors(const std::vector<Finding>& findings) {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.severity == Severity::Error; }));
}

std::string formatFinding(const Finding& finding) {
    return fmt::format("{}:{}:{}: {}: {}", printable(finding.path), finding.line, finding.column,
                       severityName(finding.severity), printable(finding.message));
}

std::string findingLine(const Finding& finding) {
    std::string line = formatFinding(finding);
    if (!finding.kind.empty()) line += fmt::format(" [{}]", printable(finding.kind));
    return line;
}

std::string findingsJson(const std::vector<Finding>& findings) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Finding& finding : findings) {
        // A list of pairs that each start with a string becomes an object, and ordered_json keeps
        // the keys in this order.
        list.push_back({{"path", finding.path},
                        {"line", finding.line},
                        {"column", finding.column},
                        {"severity", severityName(finding.severity)},
                        {"message", finding.message},
                        {"kind", finding.kind}});
    }
    // The default error handler would throw on invalid UTF-8; the false leaves non-ASCII
    // characters unescaped.
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string summaryLine(const Report& report) {
    // Warnings are the remainder: 3 findings with 2 errors leave 1 warning.
    const std::size_t errors = countErrors(report.findings);
    return fmt::format("{}, {} ({}, {} checked)", counted(errors, "error"),
                       counted(report.findings.size() - errors, "warning"),
                       counted(report.pages, "page"), counted(report.assets, "asset"));
}

}  // namespace velto::check
