#pragma once

// How many pages the check reads at once.

#include <cstddef>

namespace velto::check {

// The cores this process may use, at least two so that reading one page
// overlaps scanning another.
std::size_t checkThreads();

}  // namespace velto::check
