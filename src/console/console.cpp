/*
 * Styles text with terminal escape codes and prints status lines, headers and tables for people.
 * Init settles the colour flags after preparing the terminal, and callers may later change colour
 * or move people's lines to standard error. Styling reads the colour flag at each call, so text
 * already styled keeps its codes. Lines go through WriteHuman, except errors, which always go to
 * standard error.
 */
#include "console/console.hpp"

#include <atomic>
#include <cstdlib>

namespace velto::console {
namespace {

// Relaxed reads suffice for these flags, as no other data is published through them.
std::atomic<bool> g_color{false};
std::atomic<bool> g_refused{false};
// Part of the same start-up decisions as colour: where people's lines go.
std::atomic<bool> g_humanOnStderr{false};

// Appends in place, so a caller with a buffer needs no temporary string. With colour on, "ok" with
// "32" and "0" becomes ESC[32m, ok, ESC[0m; with colour off it goes in unchanged.
void appendStyled(std::string& out, std::string_view text, std::string_view start,
                  std::string_view end) {
    if (!g_color.load(std::memory_order_relaxed)) {
        out.append(text);
        return;
    }
    out.append("\x1b[").append(start).append("m");
    out.append(text);
    out.append("\x1b[").append(end).append("m");
}

std::string style(std::string_view text, std::string_view start, std::string_view end) {
    std::string out;
    out.reserve(text.size() + 12);
    appendStyled(out, text, start, end);
    return out;
}

std::string statusLine(std::string_view symbol, std::string text) {
    std::string line;
    line.reserve(symbol.size() + text.size() + 2);
    line.append(symbol).append(" ").append(text).append("\n");
    return line;
}

// Code points in a UTF-8 text: every byte that does not continue a sequence.
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The check guards an unsigned subtraction: a visible count above the width would wrap round to a
// huge number of spaces.
void pad(std::string& out, std::size_t visible, std::size_t width) {
    if (visible < width) out.append(width - visible, ' ');
}

}  // namespace

void Init() {
    PrepareTerminal();
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // An empty NO_COLOR counts as unset. The refusal is kept apart from g_color, so that
    // ColorRefused can tell it from output that is merely no terminal.
    g_refused = (noColor && *noColor) || (term && std::string_view(term) == "dumb");
    g_color = !g_refused && IsStdoutTerminal();
}

bool ColorEnabled() {
    return g_color.load(std::memory_order_relaxed);
}
bool ColorRefused() {
    return g_refused.load(std::memory_order_relaxed);
}
void SetColorEnabled(bool on) {
    g_color = on;
}

void SetHumanOutputOnStderr(bool on) {
    g_humanOnStderr = on;
}
bool HumanOutputOnStderr() {
    return g_humanOnStderr.load(std::memory_order_relaxed);
}
void WriteHuman(std::string_view bytes) {
    if (HumanOutputOnStderr())
        WriteErr(bytes);
    else
        WriteOut(bytes);
}

std::string Success(std::string_view text) {
    return style(text, "32", "0");
}
std::string Failure(std::string_view text) {
    return style(text, "31", "0");
}
std::string Warning(std::string_view text) {
    return style(text, "33", "0");
}
std::string Info(std::string_view text) {
    return style(text, "36", "0");
}
// Ends with 22, which switches off bold alone, where 0 would also reset a colour around it.
std::string Bold(std::string_view text) {
    return style(text, "1", "22");
}

void PrintSuccess(std::string_view text) {
    WriteHuman(statusLine("✅", Success(text)));
}
void PrintError(std::string_view text) {
    WriteErr(statusLine("❌", Failure(text)));
}
void PrintWarning(std::string_view text) {
    WriteHuman(statusLine("⚠️", Warning(text)));
}
void PrintInfo(std::string_view text) {
    WriteHuman(statusLine("ℹ️", Info(text)));
}

void PrintInfoLines(const std::vector<std::string>& lines) {
    // Whole lines only, so that a reader of the output never sees half of one.
    constexpr std::size_t kChunk = 64 * 1024;
    std::string buffer;
    for (const auto& line : lines) {
        // statusLine("ℹ️", Info(line)), written straight into the buffer:
        // a large publish shows tens of thousands of these lines.
        buffer.append("ℹ️ ");
        appendStyled(buffer, line, "36", "0");
        buffer += '\n';
        // Checked after a whole line is added, so a chunk may pass 64 KiB by part of its last
        // line.
        if (buffer.size() >= kChunk) {
            WriteHuman(buffer);
            buffer.clear();
        }
    }
    if (!buffer.empty()) WriteHuman(buffer);
}

void PrintHeader(std::string_view title) {
    WriteHuman("\n");
    std::string line = "=== ";
    line.append(title).append(" ===");
    WriteHuman(Bold(line) + "\n");
    WriteHuman("\n");
}

void PrintKeyValue(std::string_view key, std::string_view value) {
    std::string line = Bold(key);
    line.append(": ").append(value).append("\n");
    WriteHuman(line);
}

// Widths count bytes while padding counts code points. Bytes are never fewer, so each cell of a
// column is filled to the same count: for "é" (2 bytes) and "a" under a one-letter header, the
// width is 2 and both get one space. Short rows end early, and cells beyond the headers are
// dropped.
std::string FormatTable(const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows) {
    const std::size_t columns = headers.size();
    std::vector<std::size_t> widths(columns);
    for (std::size_t j = 0; j < columns; ++j) widths[j] = headers[j].size();
    for (const auto& row : rows)
        for (std::size_t j = 0; j < columns && j < row.size(); ++j)
            widths[j] = std::max(widths[j], row[j].size());

    std::string out;
    for (std::size_t j = 0; j < columns; ++j) {
        out.append(Bold(headers[j]));
        // Measured on the plain header, as the codes Bold may add take no room on screen.
        pad(out, codePoints(headers[j]), widths[j]);
        out.append("  ");
    }
    out.append("\n");
    for (std::size_t j = 0; j < columns; ++j) {
        for (std::size_t k = 0; k < widths[j]; ++k) out.append("─");
        out.append("  ");
    }
    out.append("\n");
    for (const auto& row : rows) {
        for (std::size_t j = 0; j < columns && j < row.size(); ++j) {
            out.append(row[j]);
            pad(out, codePoints(row[j]), widths[j]);
            out.append("  ");
        }
        out.append("\n");
    }
    return out;
}

void PrintTable(const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows) {
    WriteHuman(FormatTable(headers, rows));
}

}  // namespace velto::console
