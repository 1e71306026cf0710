#include "console/spinner.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.hpp"

namespace velto::console {
namespace {

constexpr std::array<std::string_view, 8> kFrames = {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"};
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

std::size_t codePoints(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

namespace detail {

// The drawing side of a spinner: the thread, its lock and what it last drew.
// Lives behind a pointer so the handle can move while the thread runs.
class SpinnerState {
public:
    SpinnerState(std::string message, SpinnerOutput output);
    ~SpinnerState() { stop(); }
    SpinnerState(const SpinnerState&) = delete;
    SpinnerState& operator=(const SpinnerState&) = delete;

    void stop();
    void setMessage(std::string_view text);
    void showCursorIfHiding();

private:
    void run();
    void drawNextFrame();
    std::string erasure() const;

    SpinnerOutput m_out;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_message;
    std::size_t m_frame = 0;
    std::size_t m_lastWidth = 0;  // characters of the last frame, its "\r" included
    bool m_running = false;
    std::thread m_thread;
};

}  // namespace detail

namespace {

using detail::SpinnerState;

// The running spinners that hide the cursor, for ShowCursorIfHidden. Never
// locked while a spinner's own lock is held, so the two cannot deadlock.
struct HidingSpinners {
    std::mutex mutex;
    std::vector<SpinnerState*> list;
};

HidingSpinners& hidingSpinners() {
    static HidingSpinners spinners;
    return spinners;
}

void registerHiding(SpinnerState* state) {
    auto& spinners = hidingSpinners();
    std::lock_guard lock(spinners.mutex);
    spinners.list.push_back(state);
}

void unregisterHiding(SpinnerState* state) {
    auto& spinners = hidingSpinners();
    std::lock_guard lock(spinners.mutex);
    std::erase(spinners.list, state);
}

}  // namespace

namespace detail {

SpinnerState::SpinnerState(std::string message, SpinnerOutput output)
    : m_out(std::move(output)), m_message(std::move(message)) {
    if (!m_out.enabled || !m_out.write) return;
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
        if (!m_out.windowsTerminal) m_out.write(kHideCursor);
        drawNextFrame();
    }
    if (!m_out.windowsTerminal) registerHiding(this);
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        stop();  // without a thread the first frame stays; take it away again
    }
}

// Stopping under the drawing lock is what keeps a frame from appearing after
// the line has been erased; the thread sees the flag and ends without waiting
// out its interval.
void SpinnerState::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_running) {
            m_running = false;
            std::string bytes(m_out.windowsTerminal ? std::string_view() : kShowCursor);
            bytes += erasure();
            m_out.write(bytes);
        }
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    unregisterHiding(this);
}

void SpinnerState::setMessage(std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_message = text;
}

void SpinnerState::showCursorIfHiding() {
    std::lock_guard lock(m_mutex);
    if (m_running) m_out.write(kShowCursor);
}

void SpinnerState::run() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, m_out.interval, [this] { return !m_running; })) drawNextFrame();
}

// Caller holds m_mutex.
void SpinnerState::drawNextFrame() {
    std::string frame = "\r";
    frame.append(kFrames[m_frame % kFrames.size()]).append(" ").append(m_message);
    std::string bytes = m_lastWidth > 0 && !m_out.windowsTerminal ? erasure() : std::string();
    bytes += frame;
    m_out.write(bytes);
    m_lastWidth = codePoints(frame);
    ++m_frame;
}

std::string SpinnerState::erasure() const {
    if (m_out.windowsTerminal) {
        // The frame's own "\r" takes no column.
        std::size_t width = m_lastWidth > 0 ? m_lastWidth - 1 : 0;
        std::size_t lines = m_out.columns > 0 && width > 0 ? (width - 1) / m_out.columns + 1 : 1;
        std::string bytes = "\r\x1b[K";
        for (std::size_t i = 1; i < lines; ++i) bytes += "\x1b[1A\r\x1b[K";
        return bytes;
    }
    std::string bytes = "\r";
    bytes.append(m_lastWidth, ' ').append("\r");
    return bytes;
}

}  // namespace detail

Spinner::Spinner(std::string message, SpinnerOutput output)
    : m_message(message),
      m_state(std::make_unique<detail::SpinnerState>(std::move(message), std::move(output))) {}

Spinner::~Spinner() = default;
Spinner::Spinner(Spinner&&) noexcept = default;
Spinner& Spinner::operator=(Spinner&&) noexcept = default;

void Spinner::Success(std::string_view text) {
    Stop();
    PrintSuccess(text.empty() ? std::string_view(m_message) : text);
}

void Spinner::Error(std::string_view text) {
    Stop();
    PrintError(text.empty() ? std::string_view(m_message) : text);
}

void Spinner::Stop() {
    if (m_state) m_state->stop();
}

void Spinner::UpdateMessage(std::string_view text) {
    if (m_state) m_state->setMessage(text);
}

Spinner StartSpinner(std::string_view message) {
    const bool enabled = IsStdoutTerminal() && !HumanOutputOnStderr();
    const bool windowsTerminal = UnderWindowsTerminal();
    Spinner spinner(std::string(message), SpinnerOutput{.write = WriteErr,
                                                        .enabled = enabled,
                                                        .windowsTerminal = windowsTerminal,
                                                        .columns = TerminalColumns()});
    // The classic Windows console garbles escape sequences once a spinner
    // has drawn on it, so the rest of the run prints plain.
    if (enabled && RunsOnWindows() && !windowsTerminal) SetColorEnabled(false);
    return spinner;
}

void ShowCursorIfHidden() {
    auto& spinners = hidingSpinners();
    std::lock_guard lock(spinners.mutex);
    for (SpinnerState* state : spinners.list) state->showCursorIfHiding();
}

}  // namespace velto::console
