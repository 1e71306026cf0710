/*
 * Formats string lists for output in their given order, neither quoting nor escaping items.
 */
#include "publish/list_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velto::publish {

std::string ListText(const std::vector<std::string>& items) {
    return fmt::format("[{}]", fmt::join(items, " "));
}

std::string JoinComma(const std::vector<std::string>& items) {
    // An empty list gives an empty string.
    return fmt::format("{}", fmt::join(items, ", "));
}

}  // namespace velto::publish
