#pragma once

// A page's front matter: the YAML block between a first line of "---" and
// the next line of "---" or "...". Authors keep there what their site
// generator needs (a title for the navigation, its place, whether to list
// the page); it is read, never shown as part of the page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform::reader {

// The most bytes a block may span, fences included. Real blocks are a few
// hundred bytes; past this one the page is taken to have none, so hostile
// input costs at most this much of the YAML check per page.
inline constexpr std::size_t kMaxFrontMatter = std::size_t{256} << 10;

// The longest title taken from front matter, in bytes (cut at a character).
inline constexpr std::size_t kMaxFrontMatterTitle = 200;

struct FrontMatter {
    enum class Kind {
        None,        // no block: the whole text is the page
        Read,        // a YAML mapping (or nothing) between the fences
        Unreadable,  // a block that starts like a mapping but is not YAML
    };
    Kind kind = Kind::None;
    // The bytes the block takes at the start of the text, its closing line
    // included; the page's Markdown starts after them.
    std::size_t length = 0;
    // Unreadable: the text between the fences and why it is not YAML.
    std::string_view yaml;
    std::string error;

    // What the navigation takes from a read block.
    std::optional<std::string> title;
    bool listed = true;              // false for hidden, draft or unlisted
    std::optional<double> position;  // sidebar_position, nav_order, weight or order
};

// Find and read the front matter at the start of `text`. A block whose YAML
// is a scalar or a list, or that does not close within kMaxFrontMatter, is
// no front matter: the page is plain Markdown that starts with a rule.
FrontMatter ReadFrontMatter(std::string_view text);

}  // namespace velto::platform::reader
