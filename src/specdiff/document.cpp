// The tree is built in one pass over the parser's events: a node gets its
// index when it opens (so the root is 0 and indices follow the text), and
// its entries are copied into the shared entry list when it closes, so each
// node's entries lie side by side. JSON is read by the small reader below,
// which keeps the byte offset of every value (the JSON library keeps none);
// anything else goes through the YAML syntax check's event pass, which
// never follows an alias: an alias becomes the anchored node itself.

#include "specdiff/document.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <unordered_map>

#include "project/yaml_syntax.hpp"
#include "util/input_file.hpp"
#include "util/interrupt.hpp"

namespace velto::specdiff {

namespace {
// Bytes between two remembered positions: a column is counted from the
// nearest one before it, so that even a one-line document of many
// megabytes places each finding in a bounded number of steps.
constexpr std::size_t kCheckpointBytes = 4096;
// Mappings with more entries than this get a hash index.
constexpr std::uint32_t kIndexedEntries = 16;
}  // namespace

// Turns a stream of open, scalar, alias and close events into nodes and entries. m_frames holds
// the collections still open, and m_pending[i] collects the entries of m_frames[i] until close()
// copies them out. References into m_nodes or m_pending must not be held across open() or add(),
// which can grow both.
class Builder {
public:
    Builder(Document& doc, std::size_t maxDepth) : m_doc(doc), m_maxDepth(maxDepth) {}

    // A scalar or null value; `value` is held by the document already.
    Status scalar(std::size_t offset, Node::Kind kind, std::string_view value, bool quoted) {
        // A scalar in key position makes no node: its text waits in the frame until the value
        // arrives, so the offset of a key is not kept.
        if (takeKey(value)) return {};
        NodeId id = add(offset, kind);
        m_doc.m_nodes[id].value = value;
        m_doc.m_nodes[id].quoted = quoted;
        return placed(id);
    }

    // A node that stands again for one already read (a YAML alias).
    Status again(NodeId id) {
        // In key position an alias lends the text of its anchored node as the key; elsewhere a
        // second entry points at the same node index, so nothing is copied.
        if (takeKey(m_doc.m_nodes[id].value)) return {};
        return placed(id);
    }

    Result<NodeId> open(std::size_t offset, bool mapping) {
        // The collections already open are counted before the new one is added, so with a limit of
        // 2 the third nested level fails.
        if (m_frames.size() >= m_maxDepth)
            return Fail(fmt::format("more than {} levels of nesting", m_maxDepth));
        // A collection used as a key has no text to match on; it is kept as
        // a node all the same, under the empty key.
        if (!m_frames.empty() && m_frames.back().mapping && m_frames.back().wantKey) {
            m_frames.back().wantKey = false;
            m_frames.back().key = {};
            m_frames.back().keyIsNode = true;
        }
        NodeId id = add(offset, mapping ? Node::Kind::Mapping : Node::Kind::Sequence);
        // m_frames.size() is the depth the new collection will have, and at most one list is
        // missing because depth grows one step at a time.
        if (m_frames.size() >= m_pending.size()) m_pending.emplace_back();
        m_pending[m_frames.size()].clear();
        m_frames.push_back({id, mapping, true, {}, false});
        // The caller gets the index while the collection is still open, which lets an anchor be
        // recorded before its content is read.
        return id;
    }

    // Needs an open collection. Inner collections close first, so their runs come earlier in the
    // entry list: for {"a":{"b":1}} the inner mapping gets first 0 and count 1, then the root gets
    // first 1 and count 1, although the root is node 0.
    Status close() {
        Frame frame = m_frames.back();
        m_frames.pop_back();
        // After the pop, m_frames.size() is the depth of the collection being closed, hence the
        // index of its list.
        std::vector<Entry>& entries = m_pending[m_frames.size()];
        Node& node = m_doc.m_nodes[frame.id];
        node.first = static_cast<std::uint32_t>(m_doc.m_entries.size());
        node.count = static_cast<std::uint32_t>(entries.size());
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            Node& child = m_doc.m_nodes[entries[i].value];
            // The first collection to close with this node among its entries becomes its parent;
            // later holders leave parent and slot alone, so a node shared through aliases has a
            // single path. Node 0 is left without a parent even when an alias points back at it.
            if (child.parent == kNoNode && entries[i].value != 0) {
                child.parent = frame.id;
                child.slot = i;
            }
            m_doc.m_entries.push_back(entries[i]);
        }
        // get() applies the same threshold and then expects the index to exist, so the two tests
        // must stay alike. emplace() ignores a key already present, which matches the first hit of
        // the linear search used for small mappings.
        if (frame.mapping && node.count > kIndexedEntries) {
            auto& index = m_doc.m_index[frame.id];
            index.reserve(node.count);
            for (const Entry& e : entries) index.emplace(e.key, e.value);  // the first one counts
        }
        // Clearing keeps the list's capacity, so the next collection at this depth can reuse the
        // memory.
        entries.clear();
        if (frame.keyIsNode) return {};
        return placed(frame.id);
    }

    // True before the first open() as well as after the last close().
    bool done() const { return m_frames.empty(); }

private:
    struct Frame {
        NodeId id;
        bool mapping;
        // In a mapping this alternates: takeKey() clears it once a key is read, and placed() sets
        // it again once the value is in. Sequences ignore it.
        bool wantKey;
        // A view, not a copy: its bytes must belong to the document, since the entry built from it
        // outlives the frame.
        std::string_view key;
        bool keyIsNode;
    };

    Document& m_doc;
    std::size_t m_maxDepth;
    std::vector<Frame> m_frames;
    // The entries of each open collection, one list per depth, reused.
    std::vector<std::vector<Entry>> m_pending;

    // The index is the node count before the push, so the first node added is 0, the root. Parent
    // and slot stay unset until an enclosing collection closes.
    NodeId add(std::size_t offset, Node::Kind kind) {
        Node node;
        node.kind = kind;
        node.offset = offset;
        m_doc.m_nodes.push_back(std::move(node));
        return static_cast<NodeId>(m_doc.m_nodes.size() - 1);
    }

    // Whether a scalar was a mapping's key rather than a value.
    bool takeKey(std::string_view value) {
        if (m_frames.empty() || !m_frames.back().mapping || !m_frames.back().wantKey) return false;
        m_frames.back().key = value;
        m_frames.back().wantKey = false;
        return true;
    }

    // Attaches a finished value to the innermost open collection. close() pops its own frame
    // first, so that the back frame here is the parent; with no frame left the value is the root
    // and has nothing to join.
    Status placed(NodeId id) {
        if (m_frames.empty()) return {};
        Frame& frame = m_frames.back();
        if (frame.mapping && frame.keyIsNode) {
            // The value of a collection key: dropped with its key.
            frame.keyIsNode = false;
            frame.wantKey = true;
            return {};
        }
        // Sequence items are stored with an empty key and are told apart by their place in the
        // list, which becomes their slot.
        m_pending[m_frames.size() - 1].push_back({frame.mapping ? frame.key : "", id});
        frame.key = {};
        frame.wantKey = true;
        return {};
    }
};

// A JSON reader that hands each value to the builder with its byte offset.
class JsonReader {
public:
    // Reads from `start` (past a byte-order mark); offsets count from the text's start.
    JsonReader(Document& doc, std::size_t start, Builder& out)
        : m_doc(doc), m_text(*doc.m_text), m_out(out), m_at(start) {}

    // On failure, `errorAt` holds the byte the failure is placed at.
    Status read() {
        skipBlank();
        VELTO_TRY_STATUS(value());
        skipBlank();
        // m_at has to reach the very end, so a second value after the first one is an error.
        if (m_at != m_text.size()) return failHere("unexpected text after the document");
        return {};
    }
    // An interruption leaves this at 0; Parse passes that failure on without a position.
    std::size_t errorAt = 0;

private:
    Document& m_doc;
    std::string_view m_text;
    Builder& m_out;
    std::size_t m_at;
    std::size_t m_tick = 0;

    Status failHere(std::string_view what) {
        errorAt = m_at;
        return Fail(std::string(what));
    }

    void skipBlank() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            ++m_at;
        }
    }

    Status value() {
        // The interrupt flag is looked at once in 65536 values, to keep its cost out of the common
        // path.
        if ((++m_tick & 0xFFFF) == 0 && util::InterruptRequested()) return Fail("interrupted");
        if (m_at >= m_text.size()) return failHere("unexpected end of the document");
        const std::size_t start = m_at;
        // Numbers, true, false and null go to word(), as does any stray character, which word()
        // then rejects.
        switch (m_text[m_at]) {
            case '{':
                return collection(true);
            case '[':
                return collection(false);
            case '"': {
                VELTO_TRY(s, string());
                return m_out.scalar(start, Node::Kind::Scalar, s, true);
            }
            default:
                return word(start);
        }
    }

    // Expects m_at on the opening bracket. It recurses through value() for nested collections, and
    // the depth limit in open() is what bounds that recursion.
    Status collection(bool object) {
        if (auto opened = m_out.open(m_at, object); !opened) {
            // The builder's message carries no place, so the failure is put at the bracket that
            // went too deep.
            errorAt = m_at;
            return Fail(opened.error());
        }
        ++m_at;
        skipBlank();
        const char closer = object ? '}' : ']';
        // An empty collection is settled here because the loop below demands an item in each
        // round. For the same reason a trailing comma fails: in "[1,]" the round after the comma
        // finds no value.
        if (m_at < m_text.size() && m_text[m_at] == closer) {
            ++m_at;
            return m_out.close();
        }
        for (;;) {
            if (object) {
                skipBlank();
                if (m_at >= m_text.size() || m_text[m_at] != '"')
                    return failHere("expected a key in double quotes");
                const std::size_t keyAt = m_at;
                VELTO_TRY(key, string());
                // The builder takes this scalar as a key because the object's frame is waiting for
                // one; the next value() then supplies what belongs to it.
                VELTO_TRY_STATUS(m_out.scalar(keyAt, Node::Kind::Scalar, key, true));
                skipBlank();
                if (m_at >= m_text.size() || m_text[m_at] != ':')
                    return failHere("expected ':' after a key");
                ++m_at;
                skipBlank();
            }
            VELTO_TRY_STATUS(value());
            skipBlank();
            if (m_at < m_text.size() && m_text[m_at] == ',') {
                ++m_at;
                skipBlank();
                continue;
            }
            if (m_at < m_text.size() && m_text[m_at] == closer) {
                ++m_at;
                return m_out.close();
            }
            return failHere(object ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    }

    Status word(std::size_t start) {
        // strchr() also finds the terminating zero of its list, so a NUL byte ends the word too.
        std::size_t end = start;
        while (end < m_text.size() && std::strchr(",}] \t\r\n", m_text[end]) == nullptr) ++end;
        std::string_view w = m_text.substr(start, end - start);
        if (w.empty()) return failHere("expected a value");
        Node::Kind kind = Node::Kind::Scalar;
        if (w == "null") {
            kind = Node::Kind::Null;
        } else if (w != "true" && w != "false") {
            double number = 0;
            // The number is parsed as a check and then discarded; the node keeps the source
            // spelling, so 1.0 stays "1.0". The whole word must be used up: "12abc" stops at the
            // "a" and is refused.
            auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), number);
            if (ec != std::errc() || ptr != w.data() + w.size()) return failHere("invalid value");
        }
        // Moved on only after the checks, so that a failure above is placed at the start of the
        // word.
        m_at = end;
        // Passing false for quoted keeps the word true distinct from the string "true", whose text
        // is the same.
        return m_out.scalar(start, kind, w, false);
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Result<unsigned> hex4() {
        if (m_at + 4 > m_text.size()) return Fail(failHere("incomplete \\u escape").error());
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(m_text[m_at + i]);
            if (d < 0) return Fail(failHere("invalid \\u escape").error());
            v = v * 16 + static_cast<unsigned>(d);
        }
        m_at += 4;
        return v;
    }

    // Picks one to four bytes by the size of the code point. For 0xE9 the second branch applies:
    // 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // A text without escapes is a view of the document's text itself.
    Result<std::string_view> string() {
        ++m_at;  // the opening quote
        const std::size_t begin = m_at;
        std::string out;
        // escaped turns true after the first escape. Until then nothing has been copied and a
        // closing quote can return a plain view; afterwards the text is assembled in out, piece by
        // piece.
        for (bool escaped = false;; escaped = true) {
            const std::size_t plain = m_text.find_first_of("\"\\", m_at);
            if (plain == std::string_view::npos) {
                // An unclosed string is reported at the end of the document, where the quote was
                // still being looked for.
                m_at = m_text.size();
                return Fail(failHere("text in double quotes never closed").error());
            }
            if (!escaped && m_text[plain] == '"') {
                m_at = plain + 1;
                return m_text.substr(begin, plain - begin);
            }
            out.append(m_text.substr(m_at, plain - m_at));
            m_at = plain;
            if (m_text[m_at] == '"') {
                ++m_at;
                // out dies with this call, so its bytes are copied into the document before a view
                // of them is returned.
                return m_doc.keep(out);
            }
            if (++m_at >= m_text.size()) return Fail(failHere("incomplete escape").error());
            const char e = m_text[m_at++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    VELTO_TRY(cp, hex4());
                    // Characters beyond U+FFFF are written as two surrogate escapes. For D83D and
                    // DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                        m_at += 2;
                        VELTO_TRY(low, hex4());
                        if (low >= 0xDC00 && low < 0xE000)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else
                            cp = 0xFFFD;
                    } else if (cp >= 0xD800 && cp < 0xE000) {
                        // A surrogate standing alone is no character and has no valid UTF-8 form,
                        // so the replacement character U+FFFD takes its place.
                        cp = 0xFFFD;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    // Steps back so that the failure points at the letter after the backslash.
                    --m_at;
                    return Fail(failHere("invalid escape").error());
            }
        }
    }
};

namespace {

// Decides by the first character that is not blank, after an optional byte-order mark. The choice
// is final: a text starting with a brace or bracket that the JSON reader rejects is not tried as
// YAML.
bool startsAsJson(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// Only a plain, untagged scalar can be null, so a quoted "null" remains text. A value left empty
// counts as null.
bool isYamlNull(const project::YamlNode& node) {
    if (!node.plain || node.tagged) return false;
    const std::string_view v = node.value;
    return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

}  // namespace

// The returned view lasts as long as the block under it. Blocks are never resized, and growing
// m_blocks moves the pointers but not the bytes.
std::string_view Document::keep(std::string_view text) {
    // Small texts share blocks of 64 KiB; a large one gets a block of its
    // own and leaves the shared one as it was.
    constexpr std::size_t kBlock = std::size_t{64} << 10;
    if (text.empty()) return {};
    char* at = nullptr;
    // The limit is 16 KiB. A text that no longer fits the shared block is at most that long, so
    // less than 16 KiB is left unused when a new block starts, and a fresh block has room for it.
    if (text.size() > kBlock / 4) {
        m_blocks.push_back(std::make_unique<char[]>(text.size()));
        at = m_blocks.back().get();
    } else {
        if (text.size() > m_blockLeft) {
            m_blocks.push_back(std::make_unique<char[]>(kBlock));
            m_blockAt = m_blocks.back().get();
            m_blockLeft = kBlock;
        }
        at = m_blockAt;
        m_blockAt += text.size();
        m_blockLeft -= text.size();
    }
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
}

Result<Document> Document::Parse(std::string text, std::size_t maxDepth) {
    Document doc;
    // The string lives behind a pointer because nodes and keys hold views into it: moving the
    // Document moves the pointer and leaves the bytes where they are.
    doc.m_text = std::make_unique<const std::string>(std::move(text));
    const std::string_view view = *doc.m_text;
    // Checkpoints first, so that a failure can be placed.
    {
        Position pos;
        for (std::size_t i = 0; i < view.size(); ++i) {
            // Recorded before the byte is counted, so checkpoint k is the position of byte k *
            // 4096 itself.
            if (i % kCheckpointBytes == 0) doc.m_checkpoints.push_back(pos);
            const char c = view[i];
            // A line ends at a line feed or at a carriage return without one after it, so a CRLF
            // pair counts once. Continuation bytes of UTF-8 take no column, which makes "é" one
            // column though it has two bytes. positionAt() must count by the same rules.
            if (c == '\n' || (c == '\r' && (i + 1 >= view.size() || view[i + 1] != '\n'))) {
                ++pos.line;
                pos.column = 1;
            } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++pos.column;
            }
        }
    }
    // An empty text records nothing in the loop, yet positionAt() needs at least one checkpoint to
    // start from.
    if (doc.m_checkpoints.empty()) doc.m_checkpoints.push_back({});
    Builder builder(doc, maxDepth);
    if (startsAsJson(view)) {
        const std::size_t bom = view.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        JsonReader reader(doc, bom, builder);
        if (auto read = reader.read(); !read) {
            // Passed on without a position, because ReadDocumentFile recognises an interruption by
            // this exact text.
            if (read.error().text() == "interrupted") return Fail(read.error());
            const Position at = doc.positionAt(reader.errorAt);
            return Fail(
                fmt::format("line {}, column {}: {}", at.line, at.column, read.error().text()));
        }
    } else {
        std::unordered_map<std::string, NodeId> anchors;
        auto sink = [&](const project::YamlNode& node) -> Status {
            using Kind = project::YamlNode::Kind;
            switch (node.kind) {
                case Kind::Scalar: {
                    const bool null = isYamlNull(node);
                    // Comparing the node count afterwards shows whether the scalar became a node.
                    // One taken as a key did not, so an anchor on it has no index to record.
                    const auto before = doc.m_nodes.size();
                    VELTO_TRY_STATUS(builder.scalar(node.offset,
                                                    null ? Node::Kind::Null : Node::Kind::Scalar,
                                                    doc.keep(node.value), !node.plain));
                    if (!node.anchor.empty() && doc.m_nodes.size() > before)
                        anchors[std::string(node.anchor)] = static_cast<NodeId>(before);
                    return {};
                }
                case Kind::Alias: {
                    // For an alias the event's value is the anchor's name. Reusing a name
                    // overwrites the map entry, so an alias means the latest anchor before it.
                    auto found = anchors.find(std::string(node.value));
                    if (found == anchors.end()) return Fail("the referenced anchor is not defined");
                    return builder.again(found->second);
                }
                case Kind::SequenceStart:
                case Kind::MappingStart: {
                    VELTO_TRY(id, builder.open(node.offset, node.kind == Kind::MappingStart));
                    // Recorded at the opening, so an alias inside the collection can point back at
                    // it. Entries can therefore form cycles, and code that walks them must be
                    // ready for that.
                    if (!node.anchor.empty()) anchors[std::string(node.anchor)] = id;
                    return {};
                }
                case Kind::End:
                    return builder.close();
                case Kind::DocumentEnd:
                    return {};
            }
            return {};
        };
        if (auto checked = project::CheckYamlSyntax(view, maxDepth, sink); !checked)
            return Fail(checked.error());
    }
    // Reached without nodes only from the YAML branch, since the JSON reader either fails or adds
    // at least the root.
    if (doc.m_nodes.empty()) return Fail("line 1, column 1: the document is empty");
    return doc;
}

// Gives kNoNode both for a missing key and for a node that is no mapping. Of duplicate keys the
// first wins, in either search.
NodeId Document::get(NodeId map, std::string_view key) const {
    if (!isMap(map)) return kNoNode;
    if (node(map).count > kIndexedEntries) {
        // at() throws when there is no index, and close() is what creates it, so a large mapping
        // can be searched only after it has been closed.
        const auto& index = m_index.at(map);
        auto found = index.find(key);
        return found == index.end() ? kNoNode : found->second;
    }
    for (const Entry* e = begin(map); e != end(map); ++e)
        if (e->key == key) return e->value;
    return kNoNode;
}

// Null, collections and kNoNode all give an empty text, so a caller that must tell them from an
// empty string has to look at the node's kind.
std::string_view Document::text(NodeId id) const {
    if (id == kNoNode || node(id).kind != Node::Kind::Scalar) return {};
    return node(id).value;
}

// Walks down from the root, one token a round: "#/paths/~1pets" looks up "paths" and then "/pets".
// "#" alone is the root, and a trailing slash names an empty key. A "$ref" met on the way is not
// followed.
NodeId Document::resolvePointer(std::string_view ref) const {
    if (!ref.starts_with("#")) return kNoNode;
    ref.remove_prefix(1);
    NodeId at = root();
    while (!ref.empty() && at != kNoNode) {
        if (ref.front() != '/') return kNoNode;
        ref.remove_prefix(1);
        const std::size_t slash = ref.find('/');
        std::string_view raw = ref.substr(0, slash);
        ref = slash == std::string_view::npos ? std::string_view{} : ref.substr(slash);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Both escapes are decoded in one pass from the left, so "~01" becomes "~1" and is not
            // decoded again into a slash.
            if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                token += raw[i + 1] == '0' ? '~' : '/';
                ++i;
            } else if (raw[i] == '%' && i + 2 < raw.size()) {
                // A pointer in a URI fragment may be percent-encoded.
                unsigned v = 0;
                // Both characters must be hex digits: "%7Bid%7D" becomes "{id}", while in "%4x"
                // the percent sign stays as it is.
                auto [p, ec] = std::from_chars(raw.data() + i + 1, raw.data() + i + 3, v, 16);
                if (ec == std::errc() && p == raw.data() + i + 3) {
                    token += static_cast<char>(v);
                    i += 2;
                } else {
                    token += raw[i];
                }
            } else {
                token += raw[i];
            }
        }
        if (isMap(at)) {
            at = get(at, token);
        } else if (isSeq(at)) {
            std::size_t index = 0;
            // The whole token must be a decimal number below the item count, so an empty token or
            // "-" resolves to nothing.
            auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
            if (ec != std::errc() || p != token.data() + token.size() || index >= node(at).count)
                return kNoNode;
            at = begin(at)[index].value;
        } else {
            return kNoNode;
        }
    }
    return at;
}

Result<Document> ReadDocumentFile(const util::PathInput& file) {
    VELTO_TRY(input, util::InputFile::OpenRegular(file));
    // Asking for one byte more than the limit lets the next test tell a text of exactly the limit
    // from a longer one.
    VELTO_TRY(text, input.readAll(kMaxDocumentSize + 1));
    if (text.size() > kMaxDocumentSize)
        return Fail(fmt::format("{}: larger than 256 MiB", file.shown()));
    auto doc = Document::Parse(std::move(text));
    if (!doc) {
        if (doc.error().text() == "interrupted") return Fail(doc.error());
        return Fail(fmt::format("{}: {}", file.shown(), doc.error().text()));
    }
    return doc;
}

// Writes the two escapes that resolvePointer() undoes: "/pets/{id}" becomes "~1pets~1{id}".
std::string EscapePointerToken(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Collects tokens from the node up through its parents, then joins them in reverse. The root gives
// an empty string, and the result has no leading "#", which resolvePointer() requires.
std::string Document::pointer(NodeId id) const {
    std::vector<std::string> tokens;
    // The parents lead back to the root; the bound only guards a damaged tree.
    for (std::size_t guard = 0; id != kNoNode && id != 0 && guard < m_nodes.size(); ++guard) {
        const Node& n = node(id);
        if (n.parent == kNoNode) break;
        // slot is the entry's place within its parent, so it finds the key in a mapping and is
        // itself the token in a sequence.
        if (isMap(n.parent))
            tokens.push_back(EscapePointerToken(begin(n.parent)[n.slot].key));
        else
            tokens.push_back(std::to_string(n.slot));
        id = n.parent;
    }
    std::string out;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) out += "/" + *it;
    return out;
}

Position Document::positionAt(std::size_t offset) const {
    if (m_checkpoints.empty()) return {};
    // An offset past the end is treated as the end of the text.
    if (offset > m_text->size()) offset = m_text->size();
    // A text of exactly 4096 bytes has one checkpoint, while its end offset divides to 1, so the
    // index is held to the last one. The loop below then takes at most 4096 steps.
    std::size_t cp = std::min(offset / kCheckpointBytes, m_checkpoints.size() - 1);
    Position pos = m_checkpoints[cp];
    const std::string& text = *m_text;
    // Bytes before offset are counted and the byte at offset is not, so the result is where that
    // byte starts.
    for (std::size_t i = cp * kCheckpointBytes; i < offset; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++pos.line;
            pos.column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++pos.column;
        }
    }
    // A byte-order mark takes no column.
    if (text.starts_with("\xEF\xBB\xBF") && pos.line == 1 && offset >= 3) --pos.column;
    return pos;
}

Position Document::position(NodeId id) const {
    return id == kNoNode ? Position{} : positionAt(node(id).offset);
}

}  // namespace velto::specdiff
