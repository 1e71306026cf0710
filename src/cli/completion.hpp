#pragma once

// Shell completion scripts generated from the command tree. They are static:
// each lists, per command path, the sub-commands and flags, and walks the
// words typed so far the way the parser does (flags anywhere, values of
// value-taking flags skipped, the first word that names no command ends the
// descent).

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace velto::cli {

// What completion needs to know about one command.
struct CompletionEntry {
    struct Item {
        std::string word;  // "docs", "--name", "-n"
        std::string description;
        bool takesValue = false;
        char shorthand = '\0';  // on a long flag: its one-letter form, if any
        // A flag whose values the program offers (see CompletionRequest).
        bool offersValues = false;
    };
    std::string path;  // "velto docs init"
    // Whether the program offers the positional word's values.
    bool offersArgs = false;
    std::vector<Item> commands;
    std::vector<Item> flags;  // long and one-letter forms, each an item
};

// One entry per command of the tree (hidden ones left out), root first.
std::vector<CompletionEntry> CompletionEntries(const Command& root);

// The name of the shell function that the bash and zsh scripts define
// ("_velto_complete" for a root named velto).
std::string CompletionFunctionName(const Command& root);

// The scripts; `descriptions` adds command and flag descriptions where the
// shell shows them.
std::string BashCompletion(const Command& root);
std::string ZshCompletion(const Command& root, bool descriptions);
std::string FishCompletion(const Command& root, bool descriptions);
std::string PowerShellCompletion(const Command& root, bool descriptions);

// The loop shared by the bash and zsh scripts: walks the words before the
// cursor (index `first` up to $cword, each read by `wordExpr`) and leaves
// $cmdpath, $positional and $skip (the cursor is on a flag's value) set.
std::string ShellWalk(const Command& root, std::string_view first, std::string_view wordExpr);

// The hidden word the scripts run the program with to ask for the values of
// a flag or of a positional word: `velto __complete -- PATH FLAG`, FLAG
// being "--name" or "" for the positional word. The program prints one
// value a line, and nothing for what it does not know.
inline constexpr std::string_view kCompletionRequest = "__complete";

// The case patterns ("'velto docs publish/--progress'|...") of the flags
// whose values the program offers, and of the commands whose positional
// word it offers ("'velto auth switch'|..."); "" when there are none.
std::string OfferedValuePatterns(const std::vector<CompletionEntry>& entries);
std::string OfferedArgsPatterns(const std::vector<CompletionEntry>& entries);

// Quote a text for POSIX shells in single quotes.
std::string ShellQuote(std::string_view text);

}  // namespace velto::cli
