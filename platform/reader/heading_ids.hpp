#pragma once

// A heading's own id, written after its text as an attribute block:
// "## Install {#setup}", also with classes and keys ("{#setup .wide}") or a
// colon ("{: #setup }"). The block is never shown; without one the heading
// gets its automatic anchor.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform::reader {

struct HeadingAttributes {
    std::size_t start = 0;  // where the block begins, blanks before it included
    std::string id;         // empty when the block names no id
};

// Find the attribute block that ends `text` (trailing blanks aside).
std::optional<HeadingAttributes> FindHeadingAttributes(std::string_view text);

}  // namespace velto::platform::reader
