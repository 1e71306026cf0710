#pragma once

// Writing velto.yaml the way `docs init` lays it out.

#include <string>

#include "errors/errors.hpp"
#include "project/records.hpp"

namespace velto::project {

// The file's text: keys in record order, empty keys left out (service always
// kept), block style with four blanks per level, list items as "- item" four
// blanks deeper than their key, texts plain unless YAML needs quotes to keep
// them the same texts. Fail with "<key> is not valid UTF-8" for a text YAML
// cannot hold, and refuse any record whose text would not read back as the
// same record.
Result<std::string> SerializeVeltoYaml(const InitVeltoConfig& config);

}  // namespace velto::project
