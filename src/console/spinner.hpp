#pragma once

// A one-line animation on standard error for a single long step. The closing
// line of the step comes from the status lines, not from the spinner itself.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velto::console {

// Time between two frames of a spinner.
inline constexpr std::chrono::milliseconds kSpinnerInterval{100};

// Where and how a spinner draws. StartSpinner fills it from the real terminal;
// tests pass a sink of their own and a short interval.
struct SpinnerOutput {
    // Receives every byte the spinner draws (frames, erasures, cursor switches).
    std::function<void(std::string_view)> write;
    // Whether the spinner draws at all; a disabled spinner writes nothing.
    bool enabled = false;
    // Time between two frames.
    std::chrono::milliseconds interval = kSpinnerInterval;
    // Windows Terminal keeps its cursor and erases lines with an escape
    // sequence: no cursor switches, no blanking of the previous frame.
    bool windowsTerminal = false;
    // The terminal's width, for erasing a message that wrapped (Windows
    // Terminal only); 0 when unknown.
    std::size_t columns = 0;
};

namespace detail {
class SpinnerState;
}

// The handle of a running spinner. Its destructor stops the spinner and shows
// the cursor again, so an early return never leaves the terminal without one.
class Spinner {
public:
    // Start a spinner showing `message`: hide the cursor and draw the first
    // frame now, the next ones from a thread of its own (when enabled).
    Spinner(std::string message, SpinnerOutput output);
    ~Spinner();
    Spinner(Spinner&&) noexcept;
    Spinner& operator=(Spinner&&) noexcept;
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

    // Stop, erase the line, then print `text` (or the start message when
    // `text` is empty) as a success line on standard output.
    void Success(std::string_view text = {});
    // Stop, erase the line, then print `text` (or the start message when
    // `text` is empty) as an error line on standard error.
    void Error(std::string_view text = {});
    // Stop, show the cursor and erase the line, without a closing line.
    // Does nothing on a spinner that is not running.
    void Stop();
    // Show `text` after the frame from the next frame on.
    void UpdateMessage(std::string_view text);

private:
    std::string m_message;
    std::unique_ptr<detail::SpinnerState> m_state;
};

// Start a spinner on standard error; it draws only when standard output is a
// terminal, so redirected runs stay free of animation bytes. On Windows
// outside Windows Terminal, a spinner that draws also switches colour off for
// the rest of the run.
Spinner StartSpinner(std::string_view message);

// Write the show-cursor sequence for every spinner that currently hides the
// cursor. For interrupt paths that may end the run before spinners are stopped.
void ShowCursorIfHidden();

}  // namespace velto::console
