#pragma once

// The parser's standard commands, added to a program's root on request.

#include "cli/command.hpp"

namespace velto::cli {

// Add "help [command]": the help of any command path.
void AddHelpCommand(Command& root);
// Add "completion" with the sub-commands bash, zsh, fish and powershell,
// each printing a completion script for the tree.
void AddCompletionCommand(Command& root);

}  // namespace velto::cli
