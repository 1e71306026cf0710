#pragma once

// Reading the platform's JSON answers into records.
//
// Keys match their fields exactly or, failing that, without regard to ASCII
// letter case; unknown keys are ignored; a missing key or a null leaves its
// field as it was; a value of the wrong JSON type fails the whole decoding.
//
// Every value travels with its raw text from the body, because the
// timestamp decoding depends on it: "{}" is the zero time while "{ }" is not
// an accepted form, and a failure quotes the value exactly as it was sent.
// simdjson parses (and so validates) the whole body first, without a tree of
// allocations: a large service's page list is megabytes of JSON. The raw text
// of a member or element is then found by a small scanner that only has to
// skip over text already known to be well-formed JSON. What a value means
// follows the reading velto has always had (nlohmann's): the last of
// duplicate keys counts, and numbers beyond 64 bits are floating point.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "errors/errors.hpp"

namespace velto::api::json {

// The deepest nesting of arrays and objects the JSON reader takes as it is
// (simdjson's own limit); other readers of JSON hold to it too.
inline constexpr std::size_t kMaxNesting = simdjson::DEFAULT_MAX_DEPTH;

class ElementTexts;

// A parsed value and its raw text (without surrounding white space). The
// elements of an array find their raw texts only when asked (RawText): most
// readers never need them, and finding them means scanning the array's text.
struct Value {
    simdjson::dom::element json;
    std::string_view raw;
    // For an array element: where its raw text is found, and its position.
    ElementTexts* texts = nullptr;
    std::size_t position = 0;

    bool isNull() const { return json.is_null(); }
};

// The raw text of a value.
std::string_view RawText(const Value& value);

// Finds the raw texts of one array's elements in its text. Elements are
// read front to back, so a cursor that only moves forward finds them all in
// one pass over the text, however many are asked for.
class ElementTexts {
public:
    explicit ElementTexts(std::string_view array);
    std::string_view at(std::size_t position);

private:
    std::string_view m_array;
    std::size_t m_position = 0;  // of the element that starts at m_offset
    std::size_t m_offset = 0;
};

// A parsed body. The body text must outlive the document.
class Document {
public:
    // Parse a whole body; fail with the parser's description.
    static Result<Document> Parse(std::string_view body);
    // The same for a body held in a string: when the string has room for
    // the parser's padding past its end (a transport that knew the length
    // reserves it), the parser reads it in place instead of copying it.
    static Result<Document> ParseHeld(const std::string& body);
    // The bytes a body's storage should have past its end to be read in place.
    static constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
    Value root() const { return Value{m_root, m_raw}; }

private:
    static Result<Document> parse(std::string_view body, bool padded);

    // The parsed document lives in its parser; both stay put when a
    // Document moves.
    std::unique_ptr<simdjson::dom::parser> m_parser;
    simdjson::dom::element m_root;
    // Holds the text the values point into when it is not the body itself.
    std::unique_ptr<std::string> m_text;
    std::string_view m_raw;
};

// The member `key` of an object: exact key first, then ASCII case-insensitive.
std::optional<Value> Member(Value object, std::string_view key);
// The same member without its raw text (left empty), for a reader that needs
// only the parsed value: finding the raw text scans the object's text.
std::optional<Value> PlainMember(Value object, std::string_view key);

// Call each(element) for every element of an array, in order. An element's
// value is valid only during its call.
Status ForEachElement(Value array, const std::function<Status(Value)>& each);

// The error for a value of the wrong JSON type.
Error TypeError(std::string_view what, std::string_view expected, Value got);

// Check that a value is an object (null is accepted and means "nothing").
Status ExpectObject(Value value, std::string_view what);

// Field readers: missing or null leaves `out` unchanged.
Status ReadField(Value object, std::string_view key, std::string& out);
Status ReadField(Value object, std::string_view key, bool& out);
Status ReadField(Value object, std::string_view key, std::int64_t& out);
Status ReadField(Value object, std::string_view key,
                 std::optional<std::map<std::string, bool>>& out);

// Read an integer value; fail unless it is a JSON integer that fits 64 bits.
std::optional<std::int64_t> IntegerOf(Value value);
// The text of a string value; nullopt for any other value.
std::optional<std::string_view> StringOf(Value value);

// Read a list of records: missing or null leaves `out` absent; a null element
// decodes as an empty record.
template <class T>
Status ReadList(Value object, std::string_view key, std::optional<std::vector<T>>& out,
                Status (*decode)(Value, T&)) {
    auto member = Member(object, key);
    if (!member || member->isNull()) return {};
    if (!member->json.is_array()) return Fail(TypeError(key, "array", *member));
    std::vector<T> list;
    list.reserve(simdjson::dom::array(member->json).size());
    VELTO_TRY_STATUS(ForEachElement(*member, [&](Value element) -> Status {
        T item{};
        if (!element.isNull()) VELTO_TRY_STATUS(decode(element, item));
        list.push_back(std::move(item));
        return {};
    }));
    out = std::move(list);
    return {};
}

// Read a nested record: missing or null leaves `out` absent.
template <class T>
Status ReadRecord(Value object, std::string_view key, std::optional<T>& out,
                  Status (*decode)(Value, T&)) {
    auto member = Member(object, key);
    if (!member || member->isNull()) return {};
    T record{};
    VELTO_TRY_STATUS(decode(*member, record));
    out = std::move(record);
    return {};
}

}  // namespace velto::api::json
