#pragma once

// The ways `spec diff` shows what it found: lines for a person, JSON for a
// program, and the annotation forms of CI systems. Every form ends with (or
// holds) the same counts.

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "reporting/annotations.hpp"
#include "specdiff/diff.hpp"

namespace velto::specdiff {

enum class Format { Text, Json, Github, Sarif };

// "text", "json", "github" or "sarif"; fail with "invalid format "x": use
// text, json, github or sarif".
Result<Format> ParseFormat(std::string_view word);

// The names of the two documents as they are shown.
struct Sides {
    std::string oldName;
    std::string newName;
};

// "3 changes: 1 breaking, 0 warnings, 2 info", or "no changes".
std::string SummaryLine(const Counts& counts);

// One line per change, as TextReport shows them.
std::vector<std::string> ChangeLines(const std::vector<Change>& changes, const Sides& sides);

// One line per change, "new.yaml:12:7: breaking: <message> (old -> new)
// [rule]", then the summary line. Control characters show as "?".
std::string TextReport(const std::vector<Change>& changes, const Sides& sides);

// {"old": name, "new": name, "changes": [...], "summary": {...}}, each change
// with rule, level, message, old {pointer, value} and new {pointer, value,
// line, column}.
std::string JsonReport(const std::vector<Change>& changes, const Sides& sides);

// The changes as annotations on the new document: breaking as errors,
// warnings as warnings, info as notes.
std::vector<reporting::Annotation> ToAnnotations(const std::vector<Change>& changes,
                                                 const Sides& sides);

}  // namespace velto::specdiff
