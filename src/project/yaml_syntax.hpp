#pragma once

// A strict syntax check of a YAML text before yaml-cpp reads its values.
// yaml-cpp guesses its way through some malformed documents (a double-quoted
// text never closed becomes one long text, a list item followed by a key at
// the same level is dropped, control characters and bytes that are not UTF-8
// pass), so a typo surfaces later as a misleading error or not at all.
// libyaml's parser refuses those; this check runs it over the whole text.

#include <string_view>

#include "errors/errors.hpp"

namespace velto::project {

// Check that `text` is well-formed YAML holding at most one document and no
// mapping with the same key twice. Aliases are not followed, so the check is
// linear in the text. Fail with "line L, column C: what is wrong" (lines and
// columns from 1, columns in characters).
Status CheckYamlSyntax(std::string_view text);

}  // namespace velto::project
