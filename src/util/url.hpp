#pragma once

// The parts of a link's text that the check, the publish and the reader
// view must read alike, or a link the check passes would lead elsewhere in
// the reader.

#include <string>
#include <string_view>

namespace velto::util {

// Whether the text starts with a URL scheme ("https:", "mailto:",
// "javascript:"): a letter, then letters, digits, "+", "-" or ".", then ":",
// before any other character.
bool HasUrlScheme(std::string_view text);

// Return the text with each "%XX" (two hexadecimal digits) replaced by its
// byte; anything else, a "%" that starts no escape included, is kept as
// written.
std::string PercentDecode(std::string_view text);

}  // namespace velto::util
