#pragma once

// Selecting the command: walk the words from the root, descending while the
// first word that is neither a flag nor a flag's value names a sub-command.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "errors/errors.hpp"

namespace velto::cli {

// The command a list of words reaches, and the words left for it (flags and
// positional words, in their order).
struct Found {
    const Command* command = nullptr;
    std::vector<std::string> rest;
};

// A word that names none of the sub-commands of the command reached so far.
struct UnknownCommand {
    const Command* command = nullptr;  // the command whose sub-commands were searched
    Error error;                       // "unknown command %q for %q" plus suggestions
};

// Find the command the words select. Fail when a word reaches a command that
// has sub-commands and names none of them: such a command takes no
// positional words, so the word can only be a mistyped command.
std::expected<Found, UnknownCommand> Find(const Command& root,
                                          const std::vector<std::string>& words);

// Names of sub-commands of `command` spelled like `typed`: within an edit
// distance of 2, or starting with it (both ignoring case).
std::vector<std::string> SuggestionsFor(const Command& command, std::string_view typed);

// The suggestion block appended to an unknown-command error, or empty.
std::string SuggestionText(const Command& command, std::string_view typed);

// The same for a mistyped long flag (`typed` without its dashes), among the
// flags that are not hidden: "\n\nDid you mean this?\n\t--dry-run\n", or "".
std::string FlagSuggestionText(const std::vector<Flag>& flags, std::string_view typed);

// The edit distance of two texts, ignoring case when asked.
std::size_t Levenshtein(std::string_view a, std::string_view b, bool ignoreCase);

}  // namespace velto::cli
