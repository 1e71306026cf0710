#pragma once

// Spelling a text as a YAML scalar that reads back as exactly the same bytes.

#include <string>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::project {

// The text as a YAML scalar: plain when no reader could take it for anything
// else (a number, a boolean, null, a comment, a key, a trimmed blank, a line
// break), otherwise double-quoted with every character that is not plainly
// printable escaped. Fail for bytes that are not valid UTF-8, which YAML
// cannot hold at all.
Result<std::string> SpellYamlText(std::string_view text);

}  // namespace velto::project
