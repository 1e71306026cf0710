#pragma once

// Running a command line over a command tree: select the command, parse its
// flags, check its positional words, then print its help or run its handler.
// Failures are reported on the error stream before Execute returns:
//   - a word that names no sub-command of a command that has some:
//     "Error: <text>" and "Run '<path of that command> --help' for usage.";
//   - anything else (flag errors, argument counts, handler errors):
//     "Error: <text>", the command's usage section and an empty line.

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "errors/errors.hpp"

namespace velto::cli {

// Run the words after the program name against the tree; return the
// parser's or the handler's error. Flags of the selected command are reset
// to their defaults only by building the tree, so build a fresh tree per run.
// A handler may set the exit status of its success through `exitStatus`.
Status Execute(const Command& root, const std::vector<std::string>& words,
               const Streams& streams = ConsoleStreams(), int* exitStatus = nullptr);

// Check a command's positional words against its rule.
Status CheckArgs(const Command& command, const std::vector<std::string>& args);

}  // namespace velto::cli
