#include "console/progress_bar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "console/console.hpp"

namespace velto::console {
namespace {

constexpr std::string_view kFilledCell = "\x1b[32m━\x1b[0m";
constexpr std::string_view kHeadCell = "\x1b[32m>\x1b[0m";
// The same cells for a user who asked for no colour: same width, no escapes.
constexpr std::string_view kPlainFilledCell = "━";
constexpr std::string_view kPlainHeadCell = ">";
constexpr std::string_view kReset = "\x1b[0m";
// Advances the remaining-time estimate looks back over, so the estimate
// follows the current pace rather than the average of the whole run.
constexpr std::size_t kRateWindow = 10;

// Decode one UTF-8 sequence at `i`, moving `i` past it; a stray byte stands
// for itself.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k, ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

// Screen columns of one code point: marks that combine take none, East Asian
// wide letters and pictographs take two.
std::size_t columnsOf(char32_t cp) {
    if ((cp >= 0x300 && cp <= 0x36F) || cp == 0x200B || cp == 0x200D ||
        (cp >= 0xFE00 && cp <= 0xFE0F))
        return 0;
    static constexpr std::pair<char32_t, char32_t> kWide[] = {
        {0x1100, 0x115F},   {0x2E80, 0xA4CF},   {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (auto [first, last] : kWide)
        if (cp >= first && cp <= last) return 2;
    return 1;
}

// Screen columns a drawn line takes: escape sequences and carriage returns
// move nothing.
std::size_t screenColumns(std::string_view line) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b') {
            i += 2;  // ESC and "["
            while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E)) ++i;
            ++i;  // the final byte
        } else if (line[i] == '\r') {
            ++i;
        } else {
            columns += columnsOf(decode(line, i));
        }
    }
    return columns;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

namespace {

// Standard output, or nowhere while people's lines go to standard error:
// standard output then carries a report that a bar would corrupt.
ProgressBar::Sink defaultSink() {
    if (HumanOutputOnStderr()) return [](std::string_view) {};
    return WriteOut;
}

}  // namespace

std::string FormatSeconds(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    if (h > 0) return fmt::format("{}h{}m{}s", h, m, s);
    if (m > 0) return fmt::format("{}m{}s", m, s);
    return fmt::format("{}s", s);
}

ProgressBar::ProgressBar(std::int64_t total, std::string description)
    : ProgressBar(total, std::move(description), defaultSink(), std::chrono::steady_clock::now,
                  !ColorRefused()) {}

ProgressBar::ProgressBar(std::int64_t total, std::string description, Sink sink, Clock clock,
                         bool color)
    : m_total(total),
      m_description(std::move(description)),
      m_sink(std::move(sink)),
      m_clock(std::move(clock)),
      m_color(color),
      m_start(m_clock()) {
    m_recent.push_back({m_start, 0});
}

bool ProgressBar::Add(std::int64_t n) {
    std::lock_guard lock(m_mutex);
    if (m_total <= 0 || m_count >= m_total || n <= 0) return false;
    m_count = n >= m_total - m_count ? m_total : m_count + n;
    const auto now = m_clock();
    m_recent.push_back({now, m_count});
    if (m_recent.size() > kRateWindow + 1) m_recent.pop_front();

    std::string bytes;
    if (m_widestColumns > 0) bytes.append("\r").append(m_widestColumns, ' ').append("\r");
    const std::string line = renderLine(now);
    m_widestColumns = std::max(m_widestColumns, screenColumns(line));
    bytes += line;
    if (m_count == m_total) bytes += "\n";
    m_sink(bytes);
    return true;
}

std::int64_t ProgressBar::Count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

std::string ProgressBar::renderLine(std::chrono::steady_clock::time_point now) const {
    const std::string cells = renderCells();
    std::string line = "\r";
    line += m_description;
    line += fmt::format("{:>4}% [", m_count * 100 / m_total);
    line += cells;
    line += fmt::format("] ({}/{})", m_count, m_total);
    if (m_count < m_total) line += fmt::format(" [{}]", renderTimes(now));
    if (cells.find('\x1b') != std::string::npos) line += kReset;
    return line;
}

std::string ProgressBar::renderCells() const {
    const std::int64_t filled = kWidth * m_count / m_total;
    const std::string_view filledCell = m_color ? kFilledCell : kPlainFilledCell;
    std::string cells;
    if (filled == 0) return std::string(kWidth, ' ');
    if (filled >= kWidth) {
        for (int i = 0; i < kWidth; ++i) cells += filledCell;
        return cells;
    }
    for (std::int64_t i = 0; i < filled - 1; ++i) cells += filledCell;
    cells += m_color ? kHeadCell : kPlainHeadCell;
    cells.append(static_cast<std::size_t>(kWidth - filled), ' ');
    return cells;
}

// "elapsed:remaining"; the remaining time divides the items left by the rate
// of the recent advances, and shows 0s while no time has passed to measure.
std::string ProgressBar::renderTimes(std::chrono::steady_clock::time_point now) const {
    const auto elapsed = static_cast<std::int64_t>(seconds(now - m_start));
    const Sample& first = m_recent.front();
    const double span = seconds(now - first.time);
    const auto items = static_cast<double>(m_count - first.count);
    std::int64_t remaining = 0;
    if (span > 0 && items > 0)
        remaining = static_cast<std::int64_t>(
            std::floor(static_cast<double>(m_total - m_count) * span / items));
    return fmt::format("{}:{}", FormatSeconds(elapsed), FormatSeconds(remaining));
}

}  // namespace velto::console
