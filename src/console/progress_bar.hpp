#pragma once

// A progress bar on standard output for a run of many items, redrawn in place
// on every finished item and closed with a line end when the last one is done.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace velto::console {

class ProgressBar {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(std::string_view)>;

    // Cells between the brackets.
    static constexpr int kWidth = 40;

    // Make a bar for `total` items, drawn on standard output (also when it is
    // not a terminal) with the steady clock; its cells are green unless the
    // user refused colour (NO_COLOR, TERM=dumb). Nothing is drawn until the
    // first advance.
    ProgressBar(std::int64_t total, std::string description);
    // Same, drawing into `sink`, timing with `clock` (tests pin both) and
    // colouring the cells when `color` is set.
    ProgressBar(std::int64_t total, std::string description, Sink sink, Clock clock,
                bool color = true);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Count one finished item and redraw; see Add.
    bool Advance() { return Add(1); }
    // Count `n` finished items (no further than the total) and redraw once;
    // the advance that reaches the total draws the final line and a line end.
    // Return false, changing and drawing nothing, when the bar is already
    // complete, was made for no items, or `n` is not positive.
    bool Add(std::int64_t n);

    // Items counted so far.
    std::int64_t Count() const;

private:
    struct Sample {
        std::chrono::steady_clock::time_point time;
        std::int64_t count;
    };

    std::string renderLine(std::chrono::steady_clock::time_point now) const;
    std::string renderCells() const;
    std::string renderTimes(std::chrono::steady_clock::time_point now) const;

    const std::int64_t m_total;
    const std::string m_description;
    const Sink m_sink;
    const Clock m_clock;
    const bool m_color;
    const std::chrono::steady_clock::time_point m_start;

    mutable std::mutex m_mutex;
    std::int64_t m_count = 0;
    std::size_t m_widestColumns = 0;  // widest line drawn so far, in screen columns
    std::deque<Sample> m_recent;      // the last advances, for the recent rate
};

// Format whole seconds as "5s", "1m5s" or "1h2m3s".
std::string FormatSeconds(std::int64_t seconds);

}  // namespace velto::console
