#include "api/json_read.hpp"

#include <fmt/format.h>

#include <limits>

#include "api/platform_text.hpp"
#include "util/text.hpp"

namespace velto::api::json {
namespace {

using nlohmann::json;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

// s[i] is the opening quote; return the index just past the closing one.
std::size_t skipString(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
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

// The text of a quoted key, escapes resolved.
std::string keyText(std::string_view quoted) {
    if (quoted.find('\\') == quoted.npos) return std::string(quoted.substr(1, quoted.size() - 2));
    return json::parse(quoted).get<std::string>();
}

// The raw text of the last member named `key` (nlohmann keeps the last of
// duplicate keys, so the raw text must come from the same one).
std::string_view rawMember(std::string_view object, std::string_view key) {
    std::string_view found;
    std::size_t i = skipSpace(object, 1);
    while (i < object.size() && object[i] == '"') {
        std::size_t keyEnd = skipString(object, i);
        bool match = keyText(object.substr(i, keyEnd - i)) == key;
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
    Document doc;
    try {
        doc.m_json = json::parse(body);
    } catch (const json::exception& e) {
        // The message quotes what was last read, which may be anything.
        return Fail(fmt::format("invalid JSON: {}", QuotePlatformText(parserMessage(e))));
    }
    doc.m_raw = trim(body);
    return doc;
}

namespace {

// The member `key` of an object as Member finds it, without its raw text.
std::optional<json::const_iterator> findMember(Value object, std::string_view key) {
    if (!object.json->is_object()) return std::nullopt;
    const json& obj = *object.json;
    auto it = obj.find(key);
    if (it == obj.end()) {
        for (it = obj.begin(); it != obj.end(); ++it)
            if (equalFold(it.key(), key)) break;
        if (it == obj.end()) return std::nullopt;
    }
    return it;
}

}  // namespace

std::optional<Value> PlainMember(Value object, std::string_view key) {
    auto it = findMember(object, key);
    if (!it) return std::nullopt;
    return Value{&**it, {}};
}

std::optional<Value> Member(Value object, std::string_view key) {
    auto it = findMember(object, key);
    if (!it) return std::nullopt;
    return Value{&**it, rawMember(object.raw, (*it).key())};
}

Status ForEachElement(Value array, const std::function<Status(Value)>& each) {
    std::size_t i = skipSpace(array.raw, 1);
    for (const json& element : *array.json) {
        std::size_t end = skipValue(array.raw, i);
        VELTO_TRY_STATUS(each(Value{&element, array.raw.substr(i, end - i)}));
        i = skipSpace(array.raw, end);
        if (i < array.raw.size() && array.raw[i] == ',') i = skipSpace(array.raw, i + 1);
    }
    return {};
}

Error TypeError(std::string_view what, std::string_view expected, Value got) {
    return Error(fmt::format("cannot decode \"{}\": expected {}, got {}", what, expected,
                             got.json->type_name()));
}

Status ExpectObject(Value value, std::string_view what) {
    if (value.json->is_object() || value.isNull()) return {};
    return Fail(TypeError(what, "object", value));
}

std::optional<std::int64_t> IntegerOf(Value value) {
    const json& j = *value.json;
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    if (j.is_number_unsigned() &&
        j.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(j.get<std::uint64_t>());
    return std::nullopt;
}

Status ReadField(Value object, std::string_view key, std::string& out) {
    auto member = PlainMember(object, key);
    if (!member || member->isNull()) return {};
    if (!member->json->is_string()) return Fail(TypeError(key, "string", *member));
    out = member->json->get<std::string>();
    return {};
}

Status ReadField(Value object, std::string_view key, bool& out) {
    auto member = PlainMember(object, key);
    if (!member || member->isNull()) return {};
    if (!member->json->is_boolean()) return Fail(TypeError(key, "boolean", *member));
    out = member->json->get<bool>();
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
    if (!member->json->is_object()) return Fail(TypeError(key, "object", *member));
    std::map<std::string, bool> map;
    for (const auto& [name, value] : member->json->items()) {
        if (value.is_null()) {
            map[name] = false;
        } else if (value.is_boolean()) {
            map[name] = value.get<bool>();
        } else {
            Value got{&value, rawMember(member->raw, name)};
            return Fail(TypeError(fmt::format("{}.{}", key, name), "boolean", got));
        }
    }
    out = std::move(map);
    return {};
}

}  // namespace velto::api::json
