/*
 * Renders a list of findings as text in two forms, workflow commands and a SARIF log. Each form
 * walks the list once in the order given, without sorting or dropping entries. The command form
 * escapes its text by hand, while the SARIF form builds a JSON tree and leaves the quoting to the
 * JSON library. The level names are mapped separately because the two forms use different words
 * for a note.
 */
#include "specdiff/annotations.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <unordered_map>

namespace velto::specdiff {
namespace {

// A workflow command's message ends at a line break, and a property's value
// also at ',' or ':'; percent-encoding keeps them in.
std::string escapeData(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The percent sign must be escaped too, or a literal "%0A" in a message would be read back
        // as a line break.
        if (c == '%')
            out += "%25";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string escapeProperty(std::string_view text) {
    std::string out;
    // escapeData runs first, because in the other order the "%" of a fresh "%3A" would become
    // "%253A". For example, "a:b%" turns into "a%3Ab%25".
    for (char c : escapeData(text)) {
        if (c == ':')
            out += "%3A";
        else if (c == ',')
            out += "%2C";
        else
            out += c;
    }
    return out;
}

const char* githubCommand(Annotation::Level level) {
    switch (level) {
        case Annotation::Level::Error:
            return "error";
        case Annotation::Level::Warning:
            return "warning";
        case Annotation::Level::Note:
            break;
    }
    return "notice";
}

const char* sarifLevel(Annotation::Level level) {
    switch (level) {
        case Annotation::Level::Error:
            return "error";
        case Annotation::Level::Warning:
            return "warning";
        case Annotation::Level::Note:
            break;
    }
    return "note";
}

}  // namespace

std::string GithubAnnotations(const std::vector<Annotation>& annotations) {
    std::string out;
    for (const Annotation& a : annotations)
        out += fmt::format("::{} file={},line={},col={},title={}::{}\n", githubCommand(a.level),
                           escapeProperty(a.file), a.line, a.column, escapeProperty(a.rule),
                           escapeData(a.message));
    return out;
}

std::string SarifLog(const std::vector<Annotation>& annotations, const SarifTool& tool) {
    using Json = nlohmann::ordered_json;
    // An explicit array, so that an empty list of findings is written as [] and not as null.
    Json rules = Json::array();
    std::unordered_map<std::string, std::size_t> ruleIndex;
    Json results = Json::array();
    for (const Annotation& a : annotations) {
        // The size is taken before the insertion, so the first rule gets index 0, and a known rule
        // keeps its old index. Rules A, B, A give indexes 0, 1, 0, matching their positions in
        // `rules`.
        auto [at, inserted] = ruleIndex.emplace(a.rule, ruleIndex.size());
        if (inserted) rules.push_back({{"id", a.rule}});
        results.push_back({
            {"ruleId", a.rule},
            {"ruleIndex", at->second},
            {"level", sarifLevel(a.level)},
            {"message", {{"text", a.message}}},
            {"locations",
             Json::array({{{"physicalLocation",
                            {{"artifactLocation", {{"uri", a.file}}},
                             {"region", {{"startLine", a.line}, {"startColumn", a.column}}}}}}})},
        });
    }
    Json driver = {{"name", tool.name}, {"version", tool.version}};
    // An empty URI is left out, not written as an empty string.
    if (!tool.informationUri.empty()) driver["informationUri"] = tool.informationUri;
    driver["rules"] = std::move(rules);
    Json log = {
        {"$schema",
         "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
         "sarif-schema-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", Json::array({{{"tool", {{"driver", std::move(driver)}}},
                               {"results", std::move(results)}}})},
    };
    // Bytes that are not UTF-8 (a path, a key) are replaced, never a failure.
    return log.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace velto::specdiff
