#pragma once

// Decoding UTF-8 one character at a time, where a text is read by its
// characters: velto.yaml's texts, heading anchors, the reader view's pages.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto::util {

// One decoded character and the bytes it took.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

// The character starting at s[i], or nothing when the bytes there are not
// valid UTF-8: a stray or truncated sequence, an overlong form (which could
// smuggle in ASCII), a surrogate or a value past U+10FFFF.
std::optional<Utf8Char> DecodeUtf8(std::string_view s, std::size_t i);

// Append the UTF-8 bytes of `c`; a value no text may hold (NUL, a surrogate,
// past U+10FFFF) is written as the replacement character U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace velto::util
