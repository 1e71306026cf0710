#pragma once

// Console output: status lines, header, key/value lines and tables, with one
// look for every command. Each status line and key/value line is one write, so
// a spinner drawing on the other stream never splits it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::console {

// Decide once whether colour is on: off when NO_COLOR is non-empty, when TERM
// is "dumb", or when standard output is not a terminal. Call at start-up.
void Init();
// Whether styles currently add escape sequences.
bool ColorEnabled();
// Whether the user asked for no colour at all (NO_COLOR non-empty or TERM
// "dumb"), as Init found it. Unlike ColorEnabled this ignores where standard
// output goes: the progress bar colours a redirected bar, but not this one.
bool ColorRefused();
// Force colour on or off (start-up decisions and tests).
void SetColorEnabled(bool on);

// Styles: the text wrapped in SGR sequences, or unchanged when colour is off.
std::string Success(std::string_view text);
std::string Failure(std::string_view text);
std::string Warning(std::string_view text);
std::string Info(std::string_view text);
std::string Bold(std::string_view text);

// Write all bytes to standard output / standard error in as few writes as the
// system allows; failures are ignored, as nothing could report them.
void WriteOut(std::string_view bytes);
void WriteErr(std::string_view bytes);

// Send every line meant for people (status lines, headers, key/value lines,
// tables, prompts) to standard error instead, and draw no spinner or
// progress bar: standard output then carries only what is written with
// WriteOut itself, such as a report for programs. Off at start-up.
void SetHumanOutputOnStderr(bool on);
bool HumanOutputOnStderr();
// Write bytes meant for people: to standard output, or to standard error
// while SetHumanOutputOnStderr is on.
void WriteHuman(std::string_view bytes);

// Status lines: symbol, space, styled text, line end; one write each.
void PrintSuccess(std::string_view text);  // WriteHuman
void PrintError(std::string_view text);    // standard error
void PrintWarning(std::string_view text);  // WriteHuman
void PrintInfo(std::string_view text);     // WriteHuman
// PrintInfo for each line in turn, in few large writes of whole lines: the
// same bytes, for the thousands of lines a large project gives.
void PrintInfoLines(const std::vector<std::string>& lines);  // WriteHuman

// An empty line, "=== title ===" in bold, an empty line.
void PrintHeader(std::string_view title);
// "key: value" with the key in bold, one write.
void PrintKeyValue(std::string_view key, std::string_view value);
// A column-aligned table: widths counted in bytes, padding in characters.
void PrintTable(const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows);
// The table's text, as PrintTable writes it.
std::string FormatTable(const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows);

// Terminal tests for the standard streams: a console, as opposed to a file or
// a pipe.
bool IsStdoutTerminal();
bool IsStdinTerminal();

// Make the consoles of standard output and error take UTF-8 and escape
// sequences (Windows switches both off by default); nothing elsewhere. Init
// calls it first.
void PrepareTerminal();
// Whether the program runs on Windows.
bool RunsOnWindows();
// Whether the program runs under Windows Terminal: on Windows, with
// WT_SESSION non-empty. Always false elsewhere.
bool UnderWindowsTerminal();
// The width of standard error's terminal in columns, or 0 when unknown.
std::size_t TerminalColumns();

}  // namespace velto::console
