// The block is checked by the project's strict YAML reader, whose node
// stream never follows an alias and never builds a tree: a block of aliases
// that would expand to gigabytes costs one pass over its bytes, and the
// block itself is at most kMaxFrontMatter long.

#include "platform/reader/front_matter.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "project/yaml_syntax.hpp"

namespace velto::platform::reader {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The keys that place a page among its neighbours, the first one given wins.
constexpr std::array<std::string_view, 4> kPositionKeys = {"sidebar_position", "nav_order",
                                                           "weight", "order"};
constexpr std::array<std::string_view, 3> kUnlistedKeys = {"hidden", "draft", "unlisted"};

std::string_view trimEnd(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The line starting at `at` (without its line feed) and where the next begins.
std::string_view lineAt(std::string_view text, std::size_t at, std::size_t& next) {
    const auto nl = text.find('\n', at);
    next = nl == std::string_view::npos ? text.size() : nl + 1;
    return text.substr(at, (nl == std::string_view::npos ? text.size() : nl) - at);
}

// True as YAML 1.1 spells it too: authors write "hidden: yes".
bool isTrue(std::string_view v) {
    for (std::string_view t : {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"})
        if (v == t) return true;
    return false;
}

bool isNull(std::string_view v) {
    return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

std::optional<double> number(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    v = trimEnd(v);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

// A title on one line, without surrounding blanks, at most kMaxFrontMatterTitle
// bytes and never cut inside a character (the check let only UTF-8 through).
std::string oneLine(std::string_view v) {
    std::string out;
    for (char c : v) {
        const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out.push_back(blank ? ' ' : c);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > kMaxFrontMatterTitle) {
        std::size_t cut = kMaxFrontMatterTitle;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += "\xE2\x80\xA6";  // an ellipsis
    }
    return out;
}

// Whether the first line that says anything is a "key: value" line: such a
// block was meant as front matter even when its YAML is broken.
bool startsLikeMapping(std::string_view yaml) {
    for (std::size_t at = 0, next = 0; at < yaml.size(); at = next) {
        const std::string_view line = trimEnd(lineAt(yaml, at, next));
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == ' ' || line.front() == '\t' || line.front() == '-') return false;
        const auto colon = line.find(':');
        return colon != std::string_view::npos && colon > 0 &&
               (colon + 1 == line.size() || line[colon + 1] == ' ' || line[colon + 1] == '\t');
    }
    return false;
}

// Reads the keys of the top mapping from the node stream, skipping any value
// that is a list or a mapping.
class TopKeys {
public:
    explicit TopKeys(FrontMatter& out) : m_out(out) {}

    Status take(const project::YamlNode& node) {
        using Kind = project::YamlNode::Kind;
        switch (node.kind) {
            case Kind::MappingStart:
            case Kind::SequenceStart:
                if (m_depth == 0) m_top = node.kind;
                ++m_depth;
                break;
            case Kind::End:
                --m_depth;
                if (m_depth == 1) completed();  // a list or mapping as a key or a value
                break;
            case Kind::Scalar:
            case Kind::Alias:
                if (m_depth == 0) m_top = node.kind;
                if (m_depth != 1 || m_top != Kind::MappingStart) break;
                if (m_expectKey)
                    m_key = node.kind == Kind::Scalar ? std::string(node.value) : std::string();
                else if (node.kind == Kind::Scalar)
                    value(node);
                completed();
                break;
            case Kind::DocumentEnd:
                break;
        }
        return {};
    }

    // No document at all (a block of comments) reads as an empty mapping.
    bool isMapping() const { return !m_top || *m_top == project::YamlNode::Kind::MappingStart; }

    void finish() {
        for (const auto& p : m_positions)
            if (p) {
                m_out.position = p;
                break;
            }
    }

private:
    void completed() {
        if (!m_expectKey) m_key.clear();
        m_expectKey = !m_expectKey;
    }

    void value(const project::YamlNode& node) {
        if (m_key == "title") {
            if (!(node.plain && isNull(node.value))) {
                std::string title = oneLine(node.value);
                if (!title.empty()) m_out.title = std::move(title);
            }
            return;
        }
        for (std::string_view key : kUnlistedKeys)
            if (m_key == key && node.plain && isTrue(node.value)) m_out.listed = false;
        for (std::size_t i = 0; i < kPositionKeys.size(); ++i)
            if (m_key == kPositionKeys[i]) m_positions[i] = number(node.value);
    }

    FrontMatter& m_out;
    std::optional<project::YamlNode::Kind> m_top;
    std::size_t m_depth = 0;
    bool m_expectKey = true;
    std::string m_key;
    std::array<std::optional<double>, kPositionKeys.size()> m_positions{};
};

}  // namespace

FrontMatter ReadFrontMatter(std::string_view text) {
    FrontMatter none;
    const std::size_t start = text.starts_with(kBom) ? kBom.size() : 0;
    std::size_t next = 0;
    if (trimEnd(lineAt(text, start, next)) != "---" || next > text.size() || text[next - 1] != '\n')
        return none;
    // The YAML starts with the first line's line feed, so that the lines the
    // check names are the lines of the page.
    const std::size_t yamlStart = next - 1;
    for (std::size_t at = next; at < text.size() && at < kMaxFrontMatter; at = next) {
        const std::string_view line = trimEnd(lineAt(text, at, next));
        if (line != "---" && line != "...") continue;
        if (next > kMaxFrontMatter) return none;
        FrontMatter out;
        out.length = next;
        const std::string_view yaml = text.substr(yamlStart, at - yamlStart);
        TopKeys keys(out);
        auto checked = project::CheckYamlSyntax(
            yaml, project::kMaxYamlNesting,
            [&keys](const project::YamlNode& node) { return keys.take(node); });
        if (!checked) {
            if (!startsLikeMapping(yaml)) return none;
            FrontMatter bad;
            bad.kind = FrontMatter::Kind::Unreadable;
            bad.length = next;
            bad.yaml = yaml.substr(1);
            bad.error = checked.error().text();
            return bad;
        }
        if (!keys.isMapping()) return none;
        keys.finish();
        out.kind = FrontMatter::Kind::Read;
        return out;
    }
    return none;
}

}  // namespace velto::platform::reader
