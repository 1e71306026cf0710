#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "util/sort_runs.hpp"

namespace velto::util {
namespace {

// Lists built from sorted runs of random lengths (one run, many, runs of
// one, empty), checked against std::sort; equal keys keep their order.
TEST(SortRunsTest, MergesRunsIntoTheSortedOrder) {
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        const int runs = static_cast<int>(random() % 9);
        std::vector<std::pair<int, int>> list;  // key, position
        for (int r = 0; r < runs; ++r) {
            std::vector<int> keys(random() % 40);
            for (int& key : keys) key = static_cast<int>(random() % 50);
            std::sort(keys.begin(), keys.end());
            for (int key : keys) list.push_back({key, static_cast<int>(list.size())});
        }
        auto expected = list;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        SortRuns(list, [](const auto& a, const auto& b) { return a.first < b.first; });
        ASSERT_EQ(list, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace velto::util
