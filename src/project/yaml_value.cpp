/*
 * Turns parsed YAML nodes into JSON values and decides what an unquoted scalar means. YamlToJson
 * starts a Converter at depth 0, which recurses through lists and mappings and hands scalars
 * without a text tag to ResolvePlainScalar. That function tries null, booleans, integers and
 * floats in turn and falls back to text. The caller's NodeBudget is shared by reference through
 * the whole recursion, so several conversions can draw on one running count. Failures come back as
 * a Result and end the conversion at the first one.
 */
#include "project/yaml_value.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace velto::project {
namespace {

using nlohmann::json;

// Deep enough for any real metadata; shallow enough to stop alias cycles
// before the stack runs out.
constexpr int kMaxDepth = 64;

// An empty text is refused, which keeps "+", "-" and a bare "0x" from counting as numbers.
bool isDigits(std::string_view s, int base) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = base == 16  ? std::isxdigit(static_cast<unsigned char>(c))
                  : base == 8 ? (c >= '0' && c <= '7')
                              : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// An integer that fits 64 bits (signed, or unsigned when positive).
std::optional<json> parseInteger(std::string_view text) {
    std::string_view s = text;
    bool negative = false;
    int base = 10;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // The prefix is looked for in the whole text, not after the sign, so "0x1F" gives 31 while
    // "-0x1F" keeps base 10, fails the digit check at 'x' and ends up as text.
    if (text.starts_with("0o")) {
        base = 8;
        s = text.substr(2);
    } else if (text.starts_with("0x")) {
        base = 16;
        s = text.substr(2);
    }
    if (!isDigits(s, base)) return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // Overflow past 64 bits lands here too: 18446744073709551616 is no integer, and
    // ResolvePlainScalar then reads it as a float.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (!negative) {
        if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return json(static_cast<std::int64_t>(magnitude));
        return json(magnitude);
    }
    // The negative range reaches one further than the positive: -9223372036854775808 has magnitude
    // 2^63 and still fits. Subtracting from unsigned 0 wraps instead of overflowing, and the cast
    // gives the negative value.
    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
        return json(static_cast<std::int64_t>(0 - magnitude));
    return std::nullopt;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isFloatSyntax(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
    }
    // At least one digit is needed on either side of the point: "1." and ".5" pass, "." does not.
    if (whole == 0 && fraction == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Leftover characters make it text: "1.5e3" is used up entirely, "1.5.2" stops at the second
    // point.
    return i == s.size();
}

std::optional<json> parseFloat(std::string_view s) {
    for (std::string_view inf : {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})
        if (s == inf) return json(std::numeric_limits<double>::infinity());
    for (std::string_view inf : {"-.inf", "-.Inf", "-.INF"})
        if (s == inf) return json(-std::numeric_limits<double>::infinity());
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return json(std::nan(""));
    // strtod alone would also take "inf", "nan", hex floats and a number followed by other
    // characters, so the syntax is settled first. The copy below supplies the terminating null
    // that a string_view lacks.
    if (!isFloatSyntax(s)) return std::nullopt;
    std::string copy(s.starts_with('+') ? s.substr(1) : s);
    return json(std::strtod(copy.c_str(), nullptr));
}

struct Converter {
    NodeBudget& budget;

    // The depth check comes before anything else, so an alias cycle ends after level 64. Budget is
    // spent on each visit, a missing node included, which is how a repeated alias is charged
    // again.
    Result<json> convert(const YAML::Node& node, int depth) {
        if (depth > kMaxDepth) return Fail("metadata value is nested too deeply");
        VELTO_TRY_STATUS(budget.spend());
        if (!node) return json(nullptr);  // a key that is not there
        switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                return json(nullptr);
            case YAML::NodeType::Scalar:
                return scalar(node);
            case YAML::NodeType::Sequence:
                return sequence(node, depth);
            case YAML::NodeType::Map:
                return mapping(node, depth);
        }
        return json(nullptr);
    }

    static json scalar(const YAML::Node& node) {
        const std::string& tag = node.Tag();
        // "!" marks a quoted scalar, which is always text.
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return json(node.Scalar());
        // Unquoted 42 becomes an integer here, while "42" in quotes has already returned as text.
        return ResolvePlainScalar(node.Scalar());
    }

    Result<json> sequence(const YAML::Node& node, int depth) {
        json out = json::array();
        for (const auto& item : node) {
            auto value = convert(item, depth + 1);
            if (!value) return value;
            out.push_back(std::move(*value));
        }
        return out;
    }

    Result<json> mapping(const YAML::Node& node, int depth) {
        json out = json::object();
        for (const auto& entry : node) {
            const YAML::Node& key = entry.first;
            if (!key.IsScalar() && !key.IsNull())
                return Fail(fmt::format("line {}, column {}: a mapping key must be a scalar",
                                        key.Mark().line + 1, key.Mark().column + 1));
            auto value = convert(entry.second, depth + 1);
            if (!value) return value;
            std::string name = key.IsNull() ? "null" : key.Scalar();
            // The first of two equal names wins. A null key is named "null", so it collides with a
            // key whose text is null; the later value has still been converted and charged.
            if (!out.contains(name)) out[name] = std::move(*value);
        }
        return out;
    }
};

}  // namespace

// Integers must be tried before floats, because the float syntax also accepts plain digits such as
// "12". SpellYamlText relies on this function too: it quotes whatever does not come back as a
// string, so a new spelling recognised here also changes what gets quoted there.
nlohmann::json ResolvePlainScalar(std::string_view text) {
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
        return json(nullptr);
    if (text == "true" || text == "True" || text == "TRUE") return json(true);
    if (text == "false" || text == "False" || text == "FALSE") return json(false);
    if (auto i = parseInteger(text)) return *i;
    if (auto f = parseFloat(text)) return *f;
    return json(std::string(text));
}

Status NodeBudget::spend(std::size_t n) {
    // Using exactly the limit is still allowed. The count is not rolled back on failure, so a
    // budget once exceeded keeps refusing.
    m_used += n;
    if (m_used > m_limit)
        return Fail(
            fmt::format("the file expands to more than {} values; an alias counts again "
                        "each time it is used",
                        m_limit));
    return {};
}

Result<nlohmann::json> YamlToJson(const YAML::Node& node, NodeBudget& budget) {
    Converter converter{budget};
    return converter.convert(node, 0);
}

}  // namespace velto::project
