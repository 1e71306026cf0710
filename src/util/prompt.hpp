#pragma once

// Prompts for input at the console. Every prompt has a fixed rule for runs
// where nobody can answer (standard input is not a terminal): it falls back to
// a default, answers yes by itself when AutoConfirm is on, or fails with a
// message that names the prompt. Prompt texts are plain, on standard output.

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::util {

// The process-wide switch that makes ConfirmPrompt answer yes without asking;
// set from the --yes flag of the commands that have one.
extern bool AutoConfirm;

// Whether standard input is a terminal.
bool IsTerminalInteractive();

// Ask for a line; return the trimmed answer, or the default when the answer
// is empty. Without a terminal, return the default silently, or fail when
// there is none.
Result<std::string> PromptString(std::string_view prompt, std::string_view defaultValue);
// Ask for a line; return it trimmed (possibly empty). Fails without a terminal.
Result<std::string> Prompt(std::string_view prompt);
// Ask for a line without echo; return it exactly as typed. Fails without a terminal.
Result<std::string> PromptPassword(std::string_view prompt);
// Read one line of standard input without a prompt, for secrets piped in
// by a script: without echo when it is a terminal, its line end ("\n" or
// "\r\n") removed, nothing else changed. A last line without a line end
// counts. Fail with "EOF" when the input is empty, or with "line longer than
// 4096 bytes".
Result<std::string> ReadSecretLine();
// Ask a yes/no question; "y" or "yes" in any case is yes, anything else no.
Result<bool> ConfirmPrompt(std::string_view question);
// Offer numbered options and return the chosen one.
Result<std::string> SelectFromList(std::string_view prompt,
                                   const std::vector<std::string>& options);

}  // namespace velto::util
