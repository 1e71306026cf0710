#pragma once

// The raw HTML the reader view keeps: the elements of its allow-list with
// the attributes each keeps, and the elements it drops together with their
// content. The reader's sanitiser applies the list; docs check reads the
// same list to say which elements of a page the reader would remove, and
// which ids stay as anchors.

#include <array>
#include <span>
#include <string_view>

namespace velto::markdown {

struct ReaderElement {
    std::string_view name;  // lower case, as an HTML parser names it
    std::span<const std::string_view> attributes;
};

namespace reader_html {
using namespace std::string_view_literals;
inline constexpr std::array<std::string_view, 0> kNone{};
inline constexpr std::array kAlign = {"align"sv};
// The heading ids are the anchors links point at.
inline constexpr std::array kHeading = {"id"sv};
inline constexpr std::array kLink = {"href"sv, "id"sv, "name"sv, "title"sv};
// A Markdown image's title comes along with the README's attributes.
inline constexpr std::array kImage = {"src"sv,    "alt"sv,   "width"sv,
                                      "height"sv, "align"sv, "title"sv};
// A picture's sources choose by media and type (a light and a dark logo).
inline constexpr std::array kSource = {"srcset"sv, "media"sv, "type"sv};
inline constexpr std::array kCell = {"align"sv, "colspan"sv, "rowspan"sv};
inline constexpr std::array kColumn = {"span"sv};
inline constexpr std::array kList = {"start"sv};
inline constexpr std::array kDetails = {"open"sv};
// Markdown's fenced code names its language; a task list item its box.
inline constexpr std::array kCode = {"class"sv};
inline constexpr std::array kCheckbox = {"type"sv, "checked"sv, "disabled"sv};
}  // namespace reader_html

inline constexpr auto kReaderElements = std::to_array<ReaderElement>({
    {"a", reader_html::kLink},          {"img", reader_html::kImage},
    {"source", reader_html::kSource},   {"picture", reader_html::kNone},
    {"p", reader_html::kAlign},         {"div", reader_html::kAlign},
    {"span", reader_html::kAlign},      {"h1", reader_html::kHeading},
    {"h2", reader_html::kHeading},      {"h3", reader_html::kHeading},
    {"h4", reader_html::kHeading},      {"h5", reader_html::kHeading},
    {"h6", reader_html::kHeading},      {"th", reader_html::kCell},
    {"td", reader_html::kCell},         {"col", reader_html::kColumn},
    {"colgroup", reader_html::kColumn}, {"ol", reader_html::kList},
    {"details", reader_html::kDetails}, {"code", reader_html::kCode},
    {"input", reader_html::kCheckbox},  {"br", reader_html::kNone},
    {"hr", reader_html::kNone},         {"summary", reader_html::kNone},
    {"kbd", reader_html::kNone},        {"sup", reader_html::kNone},
    {"sub", reader_html::kNone},        {"table", reader_html::kNone},
    {"caption", reader_html::kNone},    {"thead", reader_html::kNone},
    {"tbody", reader_html::kNone},      {"tfoot", reader_html::kNone},
    {"tr", reader_html::kNone},         {"pre", reader_html::kNone},
    {"b", reader_html::kNone},          {"i", reader_html::kNone},
    {"em", reader_html::kNone},         {"strong", reader_html::kNone},
    {"del", reader_html::kNone},        {"ins", reader_html::kNone},
    {"mark", reader_html::kNone},       {"ul", reader_html::kNone},
    {"li", reader_html::kNone},         {"dl", reader_html::kNone},
    {"dt", reader_html::kNone},         {"dd", reader_html::kNone},
    {"blockquote", reader_html::kNone},
});

// Elements whose content is not text for a reader: code, styles, a second
// document or a picture drawn by markup. They go with everything inside.
inline constexpr std::array<std::string_view, 16> kReaderDropsWithContent = {
    "script", "style",    "template", "iframe",   "frame", "frameset", "object", "embed",
    "applet", "noscript", "noembed",  "noframes", "title", "head",     "svg",    "math"};

// Return the allow-list's entry for an element named in lower case; null
// when the reader removes the element.
constexpr const ReaderElement* readerElement(std::string_view name) {
    for (const ReaderElement& element : kReaderElements)
        if (element.name == name) return &element;
    return nullptr;
}

// Whether the reader keeps the attribute (lower case) on the element.
constexpr bool readerKeepsAttribute(std::string_view element, std::string_view attribute) {
    const ReaderElement* rule = readerElement(element);
    if (!rule) return false;
    for (std::string_view kept : rule->attributes)
        if (kept == attribute) return true;
    return false;
}

constexpr bool readerDropsWithContent(std::string_view name) {
    for (std::string_view dropped : kReaderDropsWithContent)
        if (dropped == name) return true;
    return false;
}

}  // namespace velto::markdown
