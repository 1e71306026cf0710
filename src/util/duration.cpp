#include "util/duration.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velto::util {
namespace {

using std::chrono::milliseconds;

// A longer wait is surely a typo, and the sum of the parts must not overflow.
constexpr milliseconds kLongest = std::chrono::hours(24 * 7);

// The length of one unit, or zero for an unknown one.
milliseconds unitLength(std::string_view unit) {
    if (unit == "ms") return milliseconds(1);
    if (unit == "s") return std::chrono::seconds(1);
    if (unit == "m") return std::chrono::minutes(1);
    if (unit == "h") return std::chrono::hours(1);
    return milliseconds(0);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

Result<milliseconds> ParseDuration(std::string_view text) {
    auto invalid = [&] { return Fail(fmt::format("invalid duration \"{}\"", text)); };
    if (text.empty()) return invalid();
    milliseconds total(0);
    std::string_view rest = text;
    bool bare = true;
    while (!rest.empty()) {
        std::size_t digits = 0;
        std::int64_t number = 0;
        while (digits < rest.size() && isDigit(rest[digits])) {
            number = number * 10 + (rest[digits] - '0');
            if (number > kLongest.count()) return invalid();
            ++digits;
        }
        if (digits == 0) return invalid();
        rest.remove_prefix(digits);
        std::size_t letters = 0;
        while (letters < rest.size() && !isDigit(rest[letters])) ++letters;
        if (letters == 0) {
            // Only a number standing alone may leave out its unit.
            if (!bare || total.count() != 0) return invalid();
            total = std::chrono::seconds(number);
            break;
        }
        milliseconds unit = unitLength(rest.substr(0, letters));
        if (unit.count() == 0) return invalid();
        rest.remove_prefix(letters);
        bare = false;
        total += unit * number;
        if (total > kLongest) return invalid();
    }
    if (total > kLongest) return invalid();
    return total;
}

std::string FormatDuration(milliseconds duration) {
    auto ms = std::max<milliseconds::rep>(duration.count(), 0);
    // Rounded to the shown precision: 1,999 ms is 2.0s, not 1.9s.
    auto tenths = (ms + 50) / 100;
    if (tenths < 600) return fmt::format("{}.{}s", tenths / 10, tenths % 10);
    auto seconds = (ms + 500) / 1000;
    if (seconds < 3600) return fmt::format("{}m{}s", seconds / 60, seconds % 60);
    return fmt::format("{}h{}m{}s", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

}  // namespace velto::util
