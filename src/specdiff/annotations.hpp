#pragma once

// Findings in the forms CI systems read: workflow commands that annotate a
// pull request's lines, and a SARIF 2.1.0 log for code-scanning views. The
// input is a plain list, so that any command with findings at places in
// files can show them this way.

#include <cstddef>
#include <string>
#include <vector>

namespace velto::specdiff {

struct Annotation {
    enum class Level { Error, Warning, Note };
    std::string rule;  // a stable identifier
    Level level = Level::Error;
    std::string file;  // as shown to the user, forward slashes
    std::size_t line = 1;
    std::size_t column = 1;
    std::string message;  // one line
};

// One "::error file=F,line=L,col=C,title=RULE::message" line per
// annotation (::warning, ::notice for the other levels), each value
// escaped so that no text can end the command early or start another.
std::string GithubAnnotations(const std::vector<Annotation>& annotations);

// The tool that made the findings, as a SARIF log names it.
struct SarifTool {
    std::string name;
    std::string version;
    std::string informationUri;
};

// A SARIF 2.1.0 log with one run: the tool, a rule per distinct rule name
// (in order of first use) and a result per annotation, with its place.
std::string SarifLog(const std::vector<Annotation>& annotations, const SarifTool& tool);

}  // namespace velto::specdiff
