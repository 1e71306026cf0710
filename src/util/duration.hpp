#pragma once

// Durations as people type and read them: "30s", "10m", "1h30m", "500ms".

#include <chrono>
#include <string>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::util {

// Parse one or more whole numbers, each followed by a unit ("ms", "s", "m"
// or "h"): "90s", "1m30s", "250ms". A bare whole number counts as seconds.
// Fail with "invalid duration \"<text>\"" for anything else (signs, blanks,
// fractions, unknown units, nothing at all) or a duration beyond a week.
Result<std::chrono::milliseconds> ParseDuration(std::string_view text);

// "0.4s", "12.5s" under a minute (to the nearest tenth), "2m5s" or "1h0m3s"
// above (to the nearest second).
std::string FormatDuration(std::chrono::milliseconds duration);

}  // namespace velto::util
