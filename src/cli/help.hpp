#pragma once

// The generated help of a command: its long text, then the usage section
// (usage lines, available sub-commands, flags).

#include <string>

#include "cli/command.hpp"

namespace velto::cli {

// The full help: long text (or short text) without trailing white space, an
// empty line, and the usage section.
std::string HelpText(const Command& command);
// The usage section, ending with a line break.
std::string UsageText(const Command& command);
// The usage line with the full command path and "[flags]" appended.
std::string UseLine(const Command& command);
// The flag list of the usage section, one line per visible flag.
std::string FlagUsages(const std::vector<Flag>& flags);
// The placeholder for a flag's value ("string", "strings"); empty for a
// boolean flag, which takes none.
std::string ValueName(const Flag& flag);
// A flag's help text followed by its default, when that is not the zero value.
std::string FlagDescription(const Flag& flag);

}  // namespace velto::cli
