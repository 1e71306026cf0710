#pragma once

// A strict syntax check of a YAML text before yaml-cpp reads its values.
// yaml-cpp guesses its way through some malformed documents (a double-quoted
// text never closed becomes one long text, a list item followed by a key at
// the same level is dropped, control characters and bytes that are not UTF-8
// pass), so a typo surfaces later as a misleading error or not at all.
// libyaml's parser refuses those; this check runs it over the whole text.
//
// The same pass can hand each node to a reader that needs only a few facts
// of a large document (the OpenAPI check), so that no tree is ever built.

#include <cstddef>
#include <functional>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::project {

// The deepest nesting of lists and mappings a text may have. libyaml's
// effort for each token grows with the nesting of flow collections around
// it, so a file of nested brackets would cost time that grows with the
// square of its size; no file written by hand comes near this.
inline constexpr std::size_t kMaxYamlNesting = 256;

// One node of a checked text, in document order. A collection's start comes
// before its items and an End event after them; an alias stands for the
// node its anchor names. DocumentEnd follows the document's last node.
struct YamlNode {
    enum class Kind { Scalar, Alias, SequenceStart, MappingStart, End, DocumentEnd };
    Kind kind = Kind::Scalar;
    // A scalar's value, or the anchor an alias names.
    std::string_view value;
    // The anchor the node defines, or empty.
    std::string_view anchor;
    // Whether a scalar is written plain (not quoted, not a block), and
    // whether the node has a tag: readers take some plain scalars to mean
    // "nothing" ("~", "null") unless a tag says otherwise.
    bool plain = false;
    bool tagged = false;
    // The byte offset where the node starts (its anchor or tag, if any).
    std::size_t offset = 0;
};

// Takes each node; a failure ends the check with that error.
using YamlNodeSink = std::function<Status(const YamlNode&)>;

// Check that `text` is well-formed YAML holding at most one document, no
// mapping with the same key twice and no more than `maxNesting` levels of
// lists and mappings, and hand each node to `sink` when one is given.
// Aliases are not followed, so the check is linear in the text. Fail with
// "line L, column C: what is wrong" (lines and columns from 1, columns in
// characters), e.g. "line 3, column 9: more than 256 levels of nesting", or
// with "interrupted" once an interrupt is requested.
Status CheckYamlSyntax(std::string_view text, std::size_t maxNesting = kMaxYamlNesting,
                       const YamlNodeSink& sink = {});

}  // namespace velto::project
