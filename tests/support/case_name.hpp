#pragma once

// Readable names for the cases of a parameterised test, so that CTest lists
// "Table/ParserErrors.ReportTextAndUsage/3_group_leaf_yx" rather than the
// case's raw bytes.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::test {

// The case's position (which keeps names unique) followed by its words with
// every character a test name may not hold turned into '_' and runs of them
// squeezed; long names are cut, since the position alone already tells them apart.
inline std::string CaseName(std::size_t index, const std::vector<std::string>& words) {
    std::string name = std::to_string(index) + "_";
    constexpr std::size_t kMaxLength = 48;
    for (const std::string& word : words) {
        for (char c : word) {
            if (name.size() >= kMaxLength) return name;
            bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0;
            if (plain)
                name += c;
            else if (name.back() != '_')
                name += '_';
        }
        if (name.back() != '_') name += '_';
    }
    while (name.back() == '_') name.pop_back();
    return name;
}

inline std::string CaseName(std::size_t index, std::string_view word) {
    return CaseName(index, std::vector<std::string>{std::string(word)});
}

}  // namespace velto::test
