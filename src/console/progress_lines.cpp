/*
 * Counts finished items under a lock and, from the same call that counts them, sends a whole line
 * to the sink when enough share and time have passed since the last one.
 */
#include "console/progress_lines.hpp"

#include <fmt/format.h>

#include <utility>

#include "console/console.hpp"
#include "console/progress_bar.hpp"

namespace velto::console {

ProgressLines::ProgressLines(std::int64_t total, std::string description)
    : ProgressLines(total, std::move(description), WriteHuman, std::chrono::steady_clock::now) {}

ProgressLines::ProgressLines(std::int64_t total, std::string description, Sink sink, Clock clock)
    : m_total(total),
      m_description(std::move(description)),
      m_sink(std::move(sink)),
      m_clock(std::move(clock)),
      m_start(m_clock()),
      m_shownAt(m_start) {}

bool ProgressLines::Add(std::int64_t n) {
    std::lock_guard lock(m_mutex);
    if (m_total <= 0 || m_count >= m_total || n <= 0) return false;
    // Comparing with what is left, not adding first, keeps a huge n from overflowing the count.
    m_count = n >= m_total - m_count ? m_total : m_count + n;
    const auto now = m_clock();
    const std::int64_t percent = m_count * 100 / m_total;
    const std::int64_t step = percent / kPercentStep;
    // A step reached too early stays pending: 10% at 3s prints nothing, and the first Add from 5s
    // on reports the percentage reached by then.
    const bool due = step > m_shownStep && now - m_shownAt >= kShortestGap;
    if (m_count < m_total && !due) return true;
    m_shownStep = step;
    m_shownAt = now;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - m_start).count();
    // Written under the lock so lines keep count order; a sink calling Add would deadlock.
    m_sink(fmt::format("{} {}% ({}/{}), {} elapsed\n", m_description, percent, m_count, m_total,
                       FormatSeconds(elapsed)));
    return true;
}

}  // namespace velto::console
