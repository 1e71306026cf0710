/*
 * Renders a finished list of changes as text, JSON or annotations, keeping the order it is given.
 * ChangeLines builds the lines that TextReport joins and closes with SummaryLine, while JsonReport
 * and ToAnnotations work from the changes directly. The functions share no state, and the counts
 * are worked out anew from the list in each report that shows them.
 */
#include "specdiff/report.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace velto::specdiff {
namespace {

// One change is always one line.
std::string oneLine(std::string_view text) {
    std::string out(text);
    // The cast matters where char is signed: bytes of a UTF-8 character would be negative there,
    // fall below 0x20 and be replaced.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string plural(std::size_t n, std::string_view word) {
    return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// For people only; JsonReport writes an empty value as it is.
std::string valueShown(const std::string& value) {
    return value.empty() ? "none" : value;
}

}  // namespace

Result<Format> ParseFormat(std::string_view word) {
    if (word == "text") return Format::Text;
    if (word == "json") return Format::Json;
    if (word == "github") return Format::Github;
    if (word == "sarif") return Format::Sarif;
    return Fail(fmt::format("invalid format \"{}\": use text, json, github or sarif", word));
}

std::string SummaryLine(const Counts& counts) {
    if (counts.total() == 0) return "no changes";
    return fmt::format("{}: {} breaking, {}, {} info", plural(counts.total(), "change"),
                       counts.breaking, plural(counts.warning, "warning"), counts.info);
}

std::vector<std::string> ChangeLines(const std::vector<Change>& changes, const Sides& sides) {
    std::vector<std::string> out;
    out.reserve(changes.size());
    for (const Change& c : changes)
        out.push_back(oneLine(fmt::format("{}:{}:{}: {}: {} ({} -> {}) [{}]", sides.newName,
                                          c.newPosition.line, c.newPosition.column,
                                          LevelName(c.level), c.message, valueShown(c.oldValue),
                                          valueShown(c.newValue), c.rule)));
    return out;
}

std::string TextReport(const std::vector<Change>& changes, const Sides& sides) {
    std::string out;
    // The line break is added after the cleaning, which would have turned it into "?".
    for (const std::string& line : ChangeLines(changes, sides)) out += line + "\n";
    out += SummaryLine(CountChanges(changes)) + "\n";
    return out;
}

std::string JsonReport(const std::vector<Change>& changes, const Sides& sides) {
    using Json = nlohmann::ordered_json;
    // The ordered type keeps keys in the order they are written here.
    Json list = Json::array();
    for (const Change& c : changes)
        list.push_back({
            {"rule", c.rule},
            {"level", LevelName(c.level)},
            {"message", c.message},
            {"old", {{"pointer", c.oldPointer}, {"value", c.oldValue}}},
            {"new",
             {{"pointer", c.newPointer},
              {"value", c.newValue},
              {"line", c.newPosition.line},
              {"column", c.newPosition.column}}},
        });
    const Counts counts = CountChanges(changes);
    Json out = {
        {"old", sides.oldName},
        {"new", sides.newName},
        {"changes", std::move(list)},
        {"summary",
         {{"breaking", counts.breaking}, {"warning", counts.warning}, {"info", counts.info}}},
    };
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw on them. Other
    // non-ASCII text is written unescaped.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::vector<reporting::Annotation> ToAnnotations(const std::vector<Change>& changes,
                                                 const Sides& sides) {
    using reporting::Annotation;
    std::vector<Annotation> out;
    out.reserve(changes.size());
    for (const Change& c : changes) {
        Annotation a;
        a.rule = c.rule;
        a.level = c.level == Level::Breaking  ? Annotation::Level::Error
                  : c.level == Level::Warning ? Annotation::Level::Warning
                                              : Annotation::Level::Note;
        // Annotations point at the new document, even for something that was removed from the old
        // one.
        a.path = sides.newName;
        a.line = c.newPosition.line;
        a.column = c.newPosition.column;
        // The rule and level have fields of their own, so the message leaves them out, unlike a
        // text line.
        a.message = oneLine(fmt::format("{} ({} -> {})", c.message, valueShown(c.oldValue),
                                        valueShown(c.newValue)));
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace velto::specdiff
