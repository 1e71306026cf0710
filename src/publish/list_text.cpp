#include "publish/list_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "console/console.hpp"

namespace velto::publish {

std::string ListText(const std::vector<std::string>& items) {
    return fmt::format("[{}]", fmt::join(items, " "));
}

void PrintDebug(const std::vector<std::string>& lines) {
    console::PrintInfoLines(lines);
}

std::string JoinComma(const std::vector<std::string>& items) {
    return fmt::format("{}", fmt::join(items, ", "));
}

}  // namespace velto::publish
