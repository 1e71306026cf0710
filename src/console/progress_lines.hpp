#pragma once

// Progress for a log: a run of many items told in a few whole lines, never
// redrawn in place, so a file or a CI log gets neither carriage returns nor
// escape sequences and stays short however many items there are.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace velto::console {

class ProgressLines {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(std::string_view)>;

    // A line comes at most once per this share of the total and once per
    // this long, whichever is rarer; the last item always gets one.
    static constexpr int kPercentStep = 10;
    static constexpr std::chrono::seconds kShortestGap{5};

    // Lines for `total` items, written as lines for people (standard
    // output, or standard error while a report has standard output), timed
    // with the steady clock.
    ProgressLines(std::int64_t total, std::string description);
    // Same, writing into `sink` and timing with `clock` (tests pin both).
    ProgressLines(std::int64_t total, std::string description, Sink sink, Clock clock);
    ProgressLines(const ProgressLines&) = delete;
    ProgressLines& operator=(const ProgressLines&) = delete;

    // Count `n` finished items (no further than the total) and write a line
    // when one is due: "Uploading pages 40% (40/100), 12s elapsed". Return
    // false, changing nothing, when the count is complete, was made for no
    // items, or `n` is not positive.
    bool Add(std::int64_t n);

private:
    const std::int64_t m_total;
    const std::string m_description;
    const Sink m_sink;
    const Clock m_clock;
    const std::chrono::steady_clock::time_point m_start;

    std::mutex m_mutex;
    std::int64_t m_count = 0;
    std::int64_t m_shownStep = 0;  // the share (in steps) of the last line
    std::chrono::steady_clock::time_point m_shownAt;
};

}  // namespace velto::console
