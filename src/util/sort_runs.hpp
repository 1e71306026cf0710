#pragma once

// Sorting a list that is made of a few sorted runs, such as a folder walk's
// order (which departs from the path order only where one name is a prefix of
// another) with a few entries appended: the runs are merged, which is linear
// when there are few of them and never worse than a sort. Stable.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velto::util {

template <class T, class Less>
void SortRuns(std::vector<T>& list, Less less) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < list.size(); ++i)
        if (less(list[i], list[i - 1])) bounds.push_back(i);
    bounds.push_back(list.size());
    // Run k is bounds[k] to bounds[k + 1]; merge runs in pairs until one is left.
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged{0};
        std::size_t k = 0;
        for (; k + 2 < bounds.size(); k += 2) {
            std::inplace_merge(list.begin() + bounds[k], list.begin() + bounds[k + 1],
                               list.begin() + bounds[k + 2], less);
            merged.push_back(bounds[k + 2]);
        }
        if (k + 1 < bounds.size()) merged.push_back(bounds.back());  // an odd run waits
        bounds = std::move(merged);
    }
}

}  // namespace velto::util
