#include "api/json_read.hpp"

#include <fmt/format.h>

#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "api/platform_text.hpp"
#include "util/text.hpp"

namespace velto::api::json {
namespace {

namespace dom = simdjson::dom;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

// s[i] is the opening quote; return the index just past the closing one.
// Quotes are found with memchr (the texts of a page list are most of its
// bytes); a quote counts when an even number of backslashes precede it.
std::size_t skipString(std::string_view s, std::size_t i) {
    const char* begin = s.data();
    const char* end = begin + s.size();
    const char* p = begin + i + 1;
    while (p < end) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
        if (!quote) break;
        const char* back = quote;
        while (back > p && back[-1] == '\\') --back;
        if ((quote - back) % 2 == 0) return quote - begin + 1;
        p = quote + 1;
    }
    return s.size();
}

// Return the index just past the value that starts at s[i]. The text is
// known to be valid JSON, so brackets only need counting.
std::size_t skipValue(std::string_view s, std::size_t i) {
    if (i >= s.size()) return i;
    if (s[i] == '"') return skipString(s, i);
    if (s[i] != '{' && s[i] != '[') {
        while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
        return i;
    }
    int depth = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            i = skipString(s, i);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        ++i;
    }
    return i;
}

// Whether the quoted key `quoted` (quotes included) names `key`. Keys
// without escapes, the usual case, are compared in place.
bool keyNames(std::string_view quoted, std::string_view key) {
    std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == inner.npos) return inner == key;
    return nlohmann::json::parse(quoted).get_ref<const std::string&>() == key;
}

// The raw text of the last member named `key` (the last of duplicate keys
// counts, so the raw text must come from the same one).
std::string_view rawMember(std::string_view object, std::string_view key) {
    std::string_view found;
    std::size_t i = skipSpace(object, 1);
    while (i < object.size() && object[i] == '"') {
        std::size_t keyEnd = skipString(object, i);
        bool match = keyNames(object.substr(i, keyEnd - i), key);
        std::size_t start = skipSpace(object, skipSpace(object, keyEnd) + 1);
        std::size_t end = skipValue(object, start);
        if (match) found = object.substr(start, end - start);
        i = skipSpace(object, end);
        if (i < object.size() && object[i] == ',') i = skipSpace(object, i + 1);
    }
    return found;
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (util::ToLowerAscii(a[i]) != util::ToLowerAscii(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    // nlohmann skips a leading byte-order mark; the raw text must too.
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    std::size_t b = skipSpace(s, 0);
    std::size_t e = s.size();
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string parserMessage(const std::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with("[json.exception.")) {
        auto close = text.find("] ");
        if (close != text.npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

}  // namespace

Result<Document> Document::Parse(std::string_view body) {
    return parse(body, false);
}

Result<Document> Document::ParseHeld(const std::string& body) {
    return parse(body, body.capacity() - body.size() >= kPadding);
}

Result<Document> Document::parse(std::string_view body, bool padded) {
    Document doc;
    doc.m_raw = trim(body);
    doc.m_parser = std::make_unique<dom::parser>();
    std::string_view text = body;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = doc.m_parser->parse(text.data(), text.size(), !padded);
    if (parsed.error()) {
        // Failures are described as they always were; and the few documents
        // nlohmann reads but simdjson refuses (integers beyond 64 bits, deep
        // nesting) are read as nlohmann writes them back: big integers as
        // floating point, as nlohmann holds them.
        nlohmann::json tree;
        try {
            tree = nlohmann::json::parse(body);
        } catch (const nlohmann::json::exception& e) {
            // The message quotes what was last read, which may be anything.
            return Fail(fmt::format("invalid JSON: {}", QuotePlatformText(parserMessage(e))));
        }
        doc.m_text = std::make_unique<std::string>(tree.dump());
        doc.m_raw = *doc.m_text;
        parsed = doc.m_parser->parse(*doc.m_text);
        if (parsed.error())
            return Fail(fmt::format("invalid JSON: {}", simdjson::error_message(parsed.error())));
    }
    doc.m_root = parsed.value_unsafe();
    return doc;
}

namespace {

// The member `key` of an object as nlohmann would find it in its sorted map
// of keys: the exact key (its last occurrence), else the first key in byte
// order that equals it without regard to ASCII case (again its last
// occurrence).
std::optional<dom::key_value_pair> findMember(Value object, std::string_view key) {
    if (!object.json.is_object()) return std::nullopt;
    std::optional<dom::key_value_pair> exact;
    std::optional<dom::key_value_pair> folded;
    for (dom::key_value_pair field : dom::object(object.json)) {
        if (field.key == key) {
            exact = field;
        } else if (!exact && equalFold(field.key, key) && (!folded || field.key <= folded->key)) {
            folded = field;
        }
    }
    return exact ? exact : folded;
}

const char* typeName(dom::element value) {
    switch (value.type()) {
        case dom::element_type::NULL_VALUE:
            return "null";
        case dom::element_type::OBJECT:
            return "object";
        case dom::element_type::ARRAY:
            return "array";
        case dom::element_type::STRING:
            return "string";
        case dom::element_type::BOOL:
            return "boolean";
        default:
            return "number";
    }
}

}  // namespace

std::optional<Value> PlainMember(Value object, std::string_view key) {
    auto field = findMember(object, key);
    if (!field) return std::nullopt;
    return Value{field->value, {}};
}

std::optional<Value> Member(Value object, std::string_view key) {
    auto field = findMember(object, key);
    if (!field) return std::nullopt;
    return Value{field->value, rawMember(RawText(object), field->key)};
}

Status ForEachElement(Value array, const std::function<Status(Value)>& each) {
    ElementTexts texts(RawText(array));
    std::size_t position = 0;
    for (dom::element element : dom::array(array.json))
        VELTO_TRY_STATUS(each(Value{element, {}, &texts, position++}));
    return {};
}

std::string_view RawText(const Value& value) {
    return value.texts ? value.texts->at(value.position) : value.raw;
}

ElementTexts::ElementTexts(std::string_view array)
    : m_array(array), m_offset(skipSpace(array, 1)) {}

std::string_view ElementTexts::at(std::size_t position) {
    if (position < m_position) {
        m_position = 0;
        m_offset = skipSpace(m_array, 1);
    }
    for (; m_position < position; ++m_position) {
        m_offset = skipSpace(m_array, skipValue(m_array, m_offset));
        if (m_offset < m_array.size() && m_array[m_offset] == ',')
            m_offset = skipSpace(m_array, m_offset + 1);
    }
    return m_array.substr(m_offset, skipValue(m_array, m_offset) - m_offset);
}

Error TypeError(std::string_view what, std::string_view expected, Value got) {
    return Error(fmt::format("cannot decode \"{}\": expected {}, got {}", what, expected,
                             typeName(got.json)));
}

Status ExpectObject(Value value, std::string_view what) {
    if (value.json.is_object() || value.isNull()) return {};
    return Fail(TypeError(what, "object", value));
}

std::optional<std::int64_t> IntegerOf(Value value) {
    // simdjson keeps an integer as unsigned only when it does not fit int64.
    if (value.json.type() != dom::element_type::INT64) return std::nullopt;
    return value.json.get_int64().value_unsafe();
}

std::optional<std::string_view> StringOf(Value value) {
    if (!value.json.is_string()) return std::nullopt;
    return value.json.get_string().value_unsafe();
}

Status ReadField(Value object, std::string_view key, std::string& out) {
    auto member = PlainMember(object, key);
    if (!member || member->isNull()) return {};
    auto text = StringOf(*member);
    if (!text) return Fail(TypeError(key, "string", *member));
    out = *text;
    return {};
}

Status ReadField(Value object, std::string_view key, bool& out) {
    auto member = PlainMember(object, key);
    if (!member || member->isNull()) return {};
    if (!member->json.is_bool()) return Fail(TypeError(key, "boolean", *member));
    out = member->json.get_bool().value_unsafe();
    return {};
}

Status ReadField(Value object, std::string_view key, std::int64_t& out) {
    auto member = PlainMember(object, key);
    if (!member || member->isNull()) return {};
    auto number = IntegerOf(*member);
    if (!number) return Fail(TypeError(key, "integer", *member));
    out = *number;
    return {};
}

Status ReadField(Value object, std::string_view key,
                 std::optional<std::map<std::string, bool>>& out) {
    auto member = Member(object, key);
    if (!member || member->isNull()) return {};
    if (!member->json.is_object()) return Fail(TypeError(key, "object", *member));
    // By key, the last of duplicates counting; checked in key order.
    std::map<std::string, dom::element, std::less<>> fields;
    for (dom::key_value_pair field : dom::object(member->json))
        fields.insert_or_assign(std::string(field.key), field.value);
    std::map<std::string, bool> map;
    for (const auto& [name, value] : fields) {
        if (value.is_null()) {
            map[name] = false;
        } else if (value.is_bool()) {
            map[name] = value.get_bool().value_unsafe();
        } else {
            Value got{value, rawMember(RawText(*member), name)};
            return Fail(TypeError(fmt::format("{}.{}", key, name), "boolean", got));
        }
    }
    out = std::move(map);
    return {};
}

}  // namespace velto::api::json
