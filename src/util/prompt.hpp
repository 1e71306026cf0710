#pragma once

// Prompts for input at the console. Every prompt has a fixed rule for runs
// where nobody can answer (standard input is not a terminal): it falls back to
// a default, answers yes by itself when the policy's AutoConfirm is on, or
// fails with a message that names the prompt. Prompt texts are plain, on
// standard output.

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::util {

// Whether standard input is a terminal.
bool IsTerminalInteractive();

// Who answers the prompts of one run, made once by the command and handed to
// whatever prompts.
struct PromptPolicy {
    // Answer every yes/no question yes without asking (the --yes flag).
    bool AutoConfirm = false;
    // Standard input is a terminal, so a person can answer.
    bool interactive = false;

    // The policy of this process: its standard input as it is now.
    static PromptPolicy ForThisProcess(bool autoConfirm) {
        return {autoConfirm, IsTerminalInteractive()};
    }
};

// Ask for a line; return the trimmed answer, or the default when the answer
// is empty. Without a terminal, return the default silently, or fail when
// there is none.
Result<std::string> PromptString(const PromptPolicy& policy, std::string_view prompt,
                                 std::string_view defaultValue);
// Ask for a line; return it trimmed (possibly empty). Fails without a terminal.
Result<std::string> Prompt(const PromptPolicy& policy, std::string_view prompt);
// Ask for a line without echo; return it exactly as typed. Fails without a terminal.
Result<std::string> PromptPassword(const PromptPolicy& policy, std::string_view prompt);
// Read one line of standard input without a prompt, for secrets piped in
// by a script: without echo when it is a terminal, its line end ("\n" or
// "\r\n") removed, nothing else changed. A last line without a line end
// counts. Fail with "EOF" when the input is empty, or with "line longer than
// 4096 bytes".
Result<std::string> ReadSecretLine(const PromptPolicy& policy);
// Ask a yes/no question; "y" or "yes" in any case is yes, anything else no.
Result<bool> ConfirmPrompt(const PromptPolicy& policy, std::string_view question);
// Offer numbered options and return the chosen one.
Result<std::string> SelectFromList(const PromptPolicy& policy, std::string_view prompt,
                                   const std::vector<std::string>& options);

}  // namespace velto::util
