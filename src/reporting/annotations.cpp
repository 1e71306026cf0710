/*
 * Renders a list of annotations as one string, in input order, and leaves printing to the caller.
 * GithubAnnotations needs a single pass and does its own escaping. SarifLog makes two passes, the
 * first building the rule table and the second writing results that point into it by index, and
 * leaves escaping to the JSON library. Each form has its own table of level names.
 */
#include "reporting/annotations.hpp"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

namespace velto::reporting {
namespace {

using ordered_json = nlohmann::ordered_json;

// Escape the message of a workflow command.
std::string escapeData(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // The escape sign itself must be escaped, so that a message holding the literal text
            // "%0A" goes out as "%250A" and is not read back as a line break.
            case '%':
                out += "%25";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Escape a property value, which ends at ":" or ",".
std::string escapeProperty(std::string_view text) {
    std::string out;
    // escapeData has to run first: "a:b" becomes "a%3Ab", whereas escaping the colon before the
    // percent signs would give "a%253Ab".
    for (char c : escapeData(text)) {
        if (c == ':')
            out += "%3A";
        else if (c == ',')
            out += "%2C";
        else
            out.push_back(c);
    }
    return out;
}

const char* commandOf(Annotation::Level level) {
    switch (level) {
        case Annotation::Level::Error:
            return "error";
        case Annotation::Level::Warning:
            return "warning";
        case Annotation::Level::Note:
            // The two forms name this level differently: "notice" here, "note" in sarifLevel.
            return "notice";
    }
    // Reached only by a value outside the enum, which is then reported at the highest level.
    return "error";
}

const char* sarifLevel(Annotation::Level level) {
    switch (level) {
        case Annotation::Level::Error:
            return "error";
        case Annotation::Level::Warning:
            return "warning";
        case Annotation::Level::Note:
            return "note";
    }
    return "error";
}

}  // namespace

std::string GithubAnnotations(const std::vector<Annotation>& annotations) {
    std::string out;
    for (const Annotation& a : annotations) {
        out += fmt::format("::{} file={},line={},col={}", commandOf(a.level),
                           escapeProperty(a.path), a.line, a.column);
        if (!a.rule.empty()) out += ",title=" + escapeProperty(a.rule);
        out += "::" + escapeData(a.message) + "\n";
    }
    return out;
}

std::string SarifLog(const SarifTool& tool, const std::vector<Annotation>& annotations) {
    ordered_json rules = ordered_json::array();
    std::map<std::string, std::size_t> ruleIndex;
    for (const Annotation& a : annotations) {
        if (a.rule.empty() || ruleIndex.contains(a.rule)) continue;
        // The size is read before the push, so it is the position the new rule is about to take:
        // rules "b", "a", "b" give b index 0 and a index 1, and the repeat is skipped.
        ruleIndex.emplace(a.rule, rules.size());
        rules.push_back({{"id", a.rule}, {"name", a.rule}});
    }
    ordered_json results = ordered_json::array();
    for (const Annotation& a : annotations) {
        ordered_json result = ordered_json::object();
        if (!a.rule.empty()) {
            result["ruleId"] = a.rule;
            // The lookup cannot miss, because the first pass entered every non-empty rule of this
            // same list. A result without a rule gets neither key.
            result["ruleIndex"] = ruleIndex.at(a.rule);
        }
        result["level"] = sarifLevel(a.level);
        result["message"] = {{"text", a.message}};
        result["locations"] = ordered_json::array(
            {{{"physicalLocation",
               {{"artifactLocation", {{"uri", a.path}, {"uriBaseId", "%SRCROOT%"}}},
                {"region", {{"startLine", a.line}, {"startColumn", a.column}}}}}}});
        results.push_back(std::move(result));
    }
    ordered_json driver = {{"name", tool.name}};
    if (!tool.version.empty()) driver["version"] = tool.version;
    if (!tool.informationUri.empty()) driver["informationUri"] = tool.informationUri;
    driver["rules"] = std::move(rules);
    ordered_json log = {
        {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", ordered_json::array({{{"tool", {{"driver", std::move(driver)}}},
                                       {"columnKind", "unicodeCodePoints"},
                                       {"results", std::move(results)}}})},
    };
    // With the library's default handler, a path or message that is not valid UTF-8 would make
    // dump throw and the whole log would be lost.
    return log.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace velto::reporting
