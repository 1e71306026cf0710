#pragma once

// Small text helpers of the parser: quoting words in error messages the way
// command-line users expect, and reading/writing comma-separated values.

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::cli {

// Quote a text in double quotes, escaping quotes, backslashes, control
// characters and bytes that are not valid UTF-8 ("a\tb" -> "\"a\\tb\"").
std::string GoQuote(std::string_view text);
// Quote one byte in single quotes ('x', '\'', '\x01').
std::string QuoteByte(unsigned char c);
// Split a comma-separated value; fields may be double-quoted with "" for a
// quote. An empty text gives an empty list. Fail on a malformed quote.
Result<std::vector<std::string>> SplitCsv(std::string_view text);
// Join fields with commas, quoting those that need it.
std::string JoinCsv(const std::vector<std::string>& fields);
// Remove trailing blanks, tabs and line breaks.
std::string TrimRight(std::string_view text);

}  // namespace velto::cli
