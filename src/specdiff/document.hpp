#pragma once

// An API description read into a compact tree that keeps, for every node,
// where it starts in the text and how to name it as a JSON pointer. The
// comparison walks two of these; it never copies a subtree, and a YAML alias
// is the node its anchor names (the tree is then a graph, never expanded).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "errors/errors.hpp"
#include "util/path_text.hpp"

namespace velto::specdiff {

// The index of a node in its document; kNoNode for none.
using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

struct Node {
    enum class Kind : std::uint8_t { Null, Scalar, Sequence, Mapping };
    Kind kind = Kind::Null;
    // Whether a scalar was written as a quoted text (JSON strings, quoted
    // YAML): "1" and 1 differ in type, not in how they read.
    bool quoted = false;
    // The node's first entry in the document's entry list, and how many.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // Where the node was first reached from: its parent and its key there
    // (an index into the parent's entries), for its pointer.
    NodeId parent = kNoNode;
    std::uint32_t slot = 0;
    std::size_t offset = 0;
    std::string_view value;  // a scalar's text, held by the document
};

// One entry of a mapping (key and value) or of a sequence (value alone).
struct Entry {
    std::string_view key;  // held by the document
    NodeId value = kNoNode;
};

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;  // in characters
};

class Document {
public:
    // Read `text` as JSON (when it starts with "{" or "[") or YAML, at most
    // `maxDepth` levels deep. Fail with "line L, column C: <what>".
    static Result<Document> Parse(std::string text, std::size_t maxDepth = 256);

    NodeId root() const { return m_nodes.empty() ? kNoNode : 0; }
    const Node& node(NodeId id) const { return m_nodes[id]; }
    std::size_t size() const { return m_nodes.size(); }

    // The entries of a mapping or sequence (empty for anything else).
    const Entry* begin(NodeId id) const { return m_entries.data() + m_nodes[id].first; }
    const Entry* end(NodeId id) const { return begin(id) + m_nodes[id].count; }

    // The value under `key` in a mapping, or kNoNode (also for kNoNode).
    NodeId get(NodeId map, std::string_view key) const;
    // A scalar's text, or empty for anything else (also for kNoNode).
    std::string_view text(NodeId id) const;
    bool isMap(NodeId id) const { return id != kNoNode && node(id).kind == Node::Kind::Mapping; }
    bool isSeq(NodeId id) const { return id != kNoNode && node(id).kind == Node::Kind::Sequence; }

    // The node a local JSON pointer ("#/components/schemas/Pet") names, or
    // kNoNode; pointers outside the document are not followed.
    NodeId resolvePointer(std::string_view ref) const;
    // The JSON pointer of a node ("/paths/~1pets/get"), from the place it
    // was first reached; "" for the root.
    std::string pointer(NodeId id) const;
    // The line and column where a node starts.
    Position position(NodeId id) const;

private:
    friend class Builder;
    friend class JsonReader;
    // Texts are views into the document's own storage: the text itself
    // (a JSON string without escapes) or blocks of decoded texts. Both stay
    // where they are when the document moves.
    std::unique_ptr<const std::string> m_text;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    // Mappings larger than a few entries are looked up by hash: a reference
    // into a thousand schemas must not read them one by one.
    std::unordered_map<NodeId, std::unordered_map<std::string_view, NodeId>> m_index;
    char* m_blockAt = nullptr;
    std::size_t m_blockLeft = 0;
    std::vector<Node> m_nodes;
    std::vector<Entry> m_entries;
    // The line and column at every kCheckpointBytes-th byte.
    std::vector<Position> m_checkpoints;

    Position positionAt(std::size_t offset) const;
    // A copy of `text` in the document's storage.
    std::string_view keep(std::string_view text);
};

// The most bytes of a description read.
inline constexpr std::size_t kMaxDocumentSize = std::size_t{256} << 20;

// Read and parse the regular file `file`; fail with the reader's error,
// "<path>: larger than 256 MiB" or "<path>: line L, column C: <what>".
Result<Document> ReadDocumentFile(const util::PathInput& file);

// A JSON pointer's escaping of one key: "~" as "~0", "/" as "~1".
std::string EscapePointerToken(std::string_view key);

}  // namespace velto::specdiff
