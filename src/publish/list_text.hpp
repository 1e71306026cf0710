#pragma once

#include <string>
#include <vector>

namespace velto::publish {

// A list as the DEBUG lines show it: "[a b c]", "[]" when empty.
std::string ListText(const std::vector<std::string>& items);
// A list joined with ", " for the summary lines.
std::string JoinComma(const std::vector<std::string>& items);

}  // namespace velto::publish
