#pragma once

// Findings about files in the two forms CI systems read: workflow
// annotation commands ("::error file=a.md,line=3,col=7,title=...::text"),
// which a CI log turns into notes on the lines they name, and a SARIF 2.1.0
// log, which code-scanning tools take in. Any command that reports places
// in files (docs check, spec diff) prints through these.

#include <cstddef>
#include <string>
#include <vector>

namespace velto::reporting {

struct Annotation {
    enum class Level { Error, Warning, Note };
    std::string path;  // relative to the project folder, forward slashes
    std::size_t line = 1;
    std::size_t column = 1;
    Level level = Level::Error;
    std::string rule;  // a stable name of the finding's kind; may be empty
    std::string message;
};

// One "::error ...::message" or "::warning ...::message" line per
// annotation (a note is "::notice"); the title is the rule. Property
// values and messages are escaped as the commands require ("%", CR, LF,
// and in properties ":" and ","), so every annotation is one line.
std::string GithubAnnotations(const std::vector<Annotation>& annotations);

// The tool a SARIF log names as its driver.
struct SarifTool {
    std::string name;
    std::string version;
    std::string informationUri;  // may be empty
};

// A SARIF 2.1.0 log of one run: the driver with one rule per distinct rule
// name (in order of first use), and one result per annotation with its
// level, message, rule and place (a file relative to the project, "%SRCROOT%"
// as its base). Bytes that are not UTF-8 are replaced.
std::string SarifLog(const SarifTool& tool, const std::vector<Annotation>& annotations);

}  // namespace velto::reporting
