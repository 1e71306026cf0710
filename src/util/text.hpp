#pragma once

// Text helpers that must not depend on the user's locale: file extensions,
// slugs, answers and JSON keys are compared by their ASCII letters alone.

#include <string>
#include <string_view>

namespace velto::util {

// Return the character with an ASCII capital turned into its small letter;
// every other byte (also the bytes of UTF-8 sequences) unchanged.
constexpr char ToLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Return the text with its ASCII capitals in lower case.
std::string ToLowerAscii(std::string_view text);

}  // namespace velto::util
