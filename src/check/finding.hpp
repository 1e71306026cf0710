#pragma once

// One thing the check found, and the ways it is shown: the line form
// compilers use ("path:line:column: severity: message", which editors and CI
// annotations jump to), a JSON array, and a closing summary line.

#include <cstddef>
#include <string>
#include <vector>

namespace velto::check {

enum class Severity { Warning, Error };

struct Finding {
    std::string path;  // relative to the project folder, forward slashes
    std::size_t line = 1;
    std::size_t column = 1;  // in characters
    Severity severity = Severity::Error;
    std::string message;
    // The finding's kind (check/kinds.hpp), a stable name; empty for none.
    std::string kind;
};

// What one run of the check found, and how much it looked at.
struct Report {
    std::vector<Finding> findings;
    std::size_t pages = 0;
    std::size_t assets = 0;
};

// Sort by path, then line and column; findings at one place keep their order.
void sortFindings(std::vector<Finding>& findings);
// Turn every warning into an error (--strict).
void makeWarningsErrors(std::vector<Finding>& findings);
std::size_t countErrors(const std::vector<Finding>& findings);

// Return "path:line:column: severity: message"; control characters in the
// path or message show as "?", so one finding is always one line.
std::string formatFinding(const Finding& finding);
// Return formatFinding's line with the kind after it, as the text output
// shows it: "docs/a.md:3:7: error: link target 'b.md' does not exist
// [broken-link]" (compilers name a warning's flag the same way).
std::string findingLine(const Finding& finding);
// Return the findings as a JSON array of objects with the keys path, line,
// column, severity, message and kind; bytes that are not UTF-8 are replaced.
std::string findingsJson(const std::vector<Finding>& findings);
// Return the closing line: "2 errors, 1 warning (12 pages, 3 assets checked)".
std::string summaryLine(const Report& report);

}  // namespace velto::check
