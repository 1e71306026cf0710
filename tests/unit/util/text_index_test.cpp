#include "util/text_index.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace velto::util {
namespace {

// Random keys (many repeated, some empty, some long) added in order and
// looked up again, against a standard map that keeps each key's first
// position; the index grows from empty, and from a reserved size.
TEST(TextIndexTest, FindsTheFirstPositionOfEveryKey) {
    std::mt19937 random(11);
    for (std::size_t count : {0u, 1u, 15u, 17u, 1000u, 40000u}) {
        for (bool reserved : {false, true}) {
            std::vector<std::string> keys(count);
            for (auto& key : keys) {
                const auto length = random() % 4 == 0 ? random() % 100 : random() % 6;
                for (std::size_t i = 0; i < length; ++i)
                    key += static_cast<char>('a' + random() % 3);
            }
            auto keyOf = [&keys](std::size_t i) { return std::string_view(keys[i]); };
            TextIndex index;
            if (reserved) index.reserve(count);
            std::unordered_map<std::string, std::size_t> first;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t expected = first.try_emplace(keys[i], i).first->second;
                ASSERT_EQ(index.insert(i, keys[i], keyOf), expected) << count << " " << i;
            }
            EXPECT_EQ(index.size(), first.size());
            for (const auto& [key, position] : first)
                EXPECT_EQ(index.find(key, keyOf), position) << key;
            for (const char* absent : {"d", "abcabcabcd", "zz"})
                EXPECT_EQ(index.find(absent, keyOf), std::nullopt) << absent;
        }
    }
}

}  // namespace
}  // namespace velto::util
