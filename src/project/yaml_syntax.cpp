// libyaml's event parser does the syntax check: it never builds nodes and
// never follows an alias, so even a hostile file costs one pass. On top of
// its events this file refuses what YAML forbids but no parser checks: a
// second document (yaml-cpp would read the first and drop the rest silently)
// and a key given twice in one mapping (which of the two wins is a guess).
// It also bounds the nesting, which libyaml does not: the parser's work per
// token grows with the number of flow collections open around it.

#include "project/yaml_syntax.hpp"

#include <yaml.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/interrupt.hpp"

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

// libyaml reads its input through a handler, a few kilobytes at a time;
// reading it from here lets an interrupt stop even the scan of one long token.
struct Input {
    std::string_view text;
    std::size_t offset = 0;
    bool interrupted = false;
};

int readInput(void* data, unsigned char* buffer, std::size_t size, std::size_t* read) {
    auto* input = static_cast<Input*>(data);
    if (util::InterruptRequested()) {
        input->interrupted = true;
        return 0;
    }
    const std::size_t n = std::min(size, input->text.size() - input->offset);
    if (n > 0) std::memcpy(buffer, input->text.data() + input->offset, n);
    input->offset += n;
    *read = n;
    return 1;
}

class Parser {
public:
    explicit Parser(std::string_view text)
        : m_input{text}, m_ok(yaml_parser_initialize(&m_parser) != 0) {
        if (m_ok) yaml_parser_set_input(&m_parser, readInput, &m_input);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser() {
        if (m_ok) yaml_parser_delete(&m_parser);
    }

    bool ok() const { return m_ok; }
    bool interrupted() const { return m_input.interrupted || util::InterruptRequested(); }
    yaml_parser_t& get() { return m_parser; }

private:
    Input m_input;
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

// libyaml counts a mark's index in characters (a byte-order mark at the
// start not among them); the nodes carry byte offsets. Marks only move
// forward, so one cursor walks the text once.
class ByteOffsets {
public:
    explicit ByteOffsets(std::string_view text)
        : m_text(text), m_offset(text.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

    std::size_t of(const yaml_mark_t& mark) {
        while (m_index < mark.index && m_offset < m_text.size()) {
            ++m_offset;
            while (m_offset < m_text.size() &&
                   (static_cast<unsigned char>(m_text[m_offset]) & 0xC0) == 0x80)
                ++m_offset;
            ++m_index;
        }
        return m_offset;
    }

private:
    std::string_view m_text;
    std::size_t m_offset;
    std::size_t m_index = 0;
};

std::string_view viewOf(const yaml_char_t* text, std::size_t length) {
    return text ? std::string_view(reinterpret_cast<const char*>(text), length)
                : std::string_view();
}

std::string_view viewOf(const yaml_char_t* text) {
    return text ? viewOf(text, std::strlen(reinterpret_cast<const char*>(text)))
                : std::string_view();
}

// Follows the nesting of the events to find documents, mapping keys and
// nesting too deep, and hands the nodes on.
class Structure {
public:
    Structure(std::string_view text, std::size_t maxNesting, const YamlNodeSink& sink)
        : m_offsets(text), m_maxNesting(maxNesting), m_sink(sink) {}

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
                return pass(
                    e, YamlNode::Kind::Scalar, viewOf(e.data.scalar.value, e.data.scalar.length),
                    viewOf(e.data.scalar.anchor), e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE,
                    e.data.scalar.tag != nullptr);
            case YAML_ALIAS_EVENT:
                nodeDone();
                return pass(e, YamlNode::Kind::Alias, viewOf(e.data.alias.anchor), {}, false,
                            false);
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                const bool mapping = e.type == YAML_MAPPING_START_EVENT;
                if (m_frames.size() >= m_maxNesting)
                    return Fail(
                        errorAt(at(e.start_mark),
                                fmt::format("more than {} levels of nesting", m_maxNesting)));
                m_frames.push_back({mapping, true, {}});
                return pass(
                    e, mapping ? YamlNode::Kind::MappingStart : YamlNode::Kind::SequenceStart, {},
                    viewOf(mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor),
                    false, false);
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                m_frames.pop_back();
                nodeDone();
                return pass(e, YamlNode::Kind::End, {}, {}, false, false);
            case YAML_DOCUMENT_END_EVENT:
                return pass(e, YamlNode::Kind::DocumentEnd, {}, {}, false, false);
            default:
                return {};
        }
    }

private:
    struct Frame {
        bool mapping;
        bool expectKey;
        std::unordered_set<std::string> keys;
    };

    Status pass(const yaml_event_t& e, YamlNode::Kind kind, std::string_view value,
                std::string_view anchor, bool plain, bool tagged) {
        if (!m_sink) return {};
        return m_sink(YamlNode{kind, value, anchor, plain, tagged, m_offsets.of(e.start_mark)});
    }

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
        if (m_frames.back().keys.contains(name))
            return Fail(errorAt(at(e.start_mark),
                                fmt::format("key \"{}\" appears twice in the same mapping", name)));
        m_frames.back().keys.insert(std::move(name));
        return {};
    }

    ByteOffsets m_offsets;
    std::size_t m_maxNesting;
    const YamlNodeSink& m_sink;
    std::vector<Frame> m_frames;
    int m_documents = 0;
};

}  // namespace

Status CheckYamlSyntax(std::string_view text, std::size_t maxNesting, const YamlNodeSink& sink) {
    Parser parser(text);
    if (!parser.ok()) return Fail("out of memory while checking YAML");
    Structure structure(text, maxNesting, sink);
    for (;;) {
        if (parser.interrupted()) return Fail("interrupted");
        Event e;
        if (!yaml_parser_parse(&parser.get(), &e.event)) {
            if (parser.interrupted()) return Fail("interrupted");
            return Fail(parserError(parser.get(), text));
        }
        VELTO_TRY_STATUS(structure.take(e.event));
        if (e.event.type == YAML_STREAM_END_EVENT) return {};
    }
}

}  // namespace velto::project
