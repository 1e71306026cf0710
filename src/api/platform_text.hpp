#pragma once

// Text of the platform's answers as error texts quote it: a broken or hostile
// server can send megabytes, or escape sequences meant for the terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace velto::api {

// The most bytes of an answer that one error text quotes.
inline constexpr std::size_t kQuoteLimit = 1024;

// Return the text with its control characters escaped, cut to kQuoteLimit
// bytes (at a character boundary) and followed by "... (N bytes in all)"
// when it was longer.
std::string QuotePlatformText(std::string_view text);

}  // namespace velto::api
