// libyaml's event parser does the syntax check: it never builds nodes and
// never follows an alias, so even a hostile file costs one pass. On top of
// its events this file refuses what YAML forbids but no parser checks: a
// second document (yaml-cpp would read the first and drop the rest silently)
// and a key given twice in one mapping (which of the two wins is a guess).

#include "project/yaml_syntax.hpp"

#include <yaml.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace velto::project {
namespace {

// 1-based line and column.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

Position at(const yaml_mark_t& mark) {
    return {mark.line + 1, mark.column + 1};
}

// The position of a byte offset, counting line breaks the way YAML does
// (LF, CR LF or a lone CR) and columns in characters.
Position atOffset(std::string_view text, std::size_t offset) {
    Position pos;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++pos.line;
            pos.column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++pos.column;
        }
    }
    return pos;
}

Error errorAt(Position pos, std::string_view what) {
    return Error(fmt::format("line {}, column {}: {}", pos.line, pos.column, what));
}

// The byte at a position, or '\0' past the end.
char byteAt(std::string_view text, Position pos) {
    std::size_t i = 0;
    for (std::size_t line = 1; line < pos.line && i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    for (std::size_t column = 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (column++ == pos.column) return text[i];
    }
    return '\0';
}

// What libyaml says is wrong, with where the construct it was reading began
// when that is elsewhere.
Error parserError(const yaml_parser_t& parser, std::string_view text) {
    std::string problem = parser.problem ? parser.problem : "malformed YAML";
    if (parser.error == YAML_READER_ERROR) {
        if (parser.problem_value >= 0) problem += fmt::format(" (#x{:X})", parser.problem_value);
        return errorAt(atOffset(text, parser.problem_offset), problem);
    }
    if (parser.error == YAML_MEMORY_ERROR) return Error("out of memory while checking YAML");
    const Position where = at(parser.problem_mark);
    // The commonest slip of all gets a plain answer.
    if (byteAt(text, where) == '\t') return errorAt(where, "a tab cannot indent YAML; use spaces");
    const Position context = at(parser.context_mark);
    if (!parser.context || (context.line == where.line && context.column == where.column))
        return errorAt(where, problem);
    return errorAt(where, fmt::format("{} ({} at line {}, column {})", problem, parser.context,
                                      context.line, context.column));
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_ok(yaml_parser_initialize(&m_parser) != 0) {
        if (m_ok)
            yaml_parser_set_input_string(
                &m_parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser() {
        if (m_ok) yaml_parser_delete(&m_parser);
    }

    bool ok() const { return m_ok; }
    yaml_parser_t& get() { return m_parser; }

private:
    yaml_parser_t m_parser{};
    bool m_ok;
};

// One parsed event, released on every way out.
struct Event {
    yaml_event_t event{};
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { yaml_event_delete(&event); }
};

// Follows the nesting of the events to find documents and mapping keys.
class Structure {
public:
    Status take(const yaml_event_t& e) {
        switch (e.type) {
            case YAML_DOCUMENT_START_EVENT:
                if (++m_documents > 1)
                    return Fail(errorAt(at(e.start_mark),
                                        "a second document starts here; only one is allowed"));
                return {};
            case YAML_SCALAR_EVENT:
                if (atKey()) VELTO_TRY_STATUS(key(e));
                nodeDone();
                return {};
            case YAML_ALIAS_EVENT:
                nodeDone();
                return {};
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
                m_frames.push_back({e.type == YAML_MAPPING_START_EVENT, true, {}});
                return {};
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                m_frames.pop_back();
                nodeDone();
                return {};
            default:
                return {};
        }
    }

private:
    struct Frame {
        bool mapping;
        bool expectKey;
        std::set<std::string, std::less<>> keys;
    };

    bool atKey() const {
        return !m_frames.empty() && m_frames.back().mapping && m_frames.back().expectKey;
    }

    // In a mapping, keys and values take turns.
    void nodeDone() {
        if (!m_frames.empty() && m_frames.back().mapping)
            m_frames.back().expectKey = !m_frames.back().expectKey;
    }

    Status key(const yaml_event_t& e) {
        std::string name(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        if (!m_frames.back().keys.insert(name).second)
            return Fail(errorAt(at(e.start_mark),
                                fmt::format("key \"{}\" appears twice in the same mapping", name)));
        return {};
    }

    std::vector<Frame> m_frames;
    int m_documents = 0;
};

}  // namespace

Status CheckYamlSyntax(std::string_view text) {
    Parser parser(text);
    if (!parser.ok()) return Fail("out of memory while checking YAML");
    Structure structure;
    for (;;) {
        Event e;
        if (!yaml_parser_parse(&parser.get(), &e.event))
            return Fail(parserError(parser.get(), text));
        VELTO_TRY_STATUS(structure.take(e.event));
        if (e.event.type == YAML_STREAM_END_EVENT) return {};
    }
}

}  // namespace velto::project
