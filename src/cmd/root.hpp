#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/options.hpp"
#include "errors/errors.hpp"

namespace velto::cmd {

// Run the command line: select one command from the words after the program
// name and run its handler; return its error or the parser's. A successful
// run's exit status goes to `exitStatus` (0 unless the command asked for
// another, as --exit-code does).
Status Execute(int argc, char** argv, int& exitStatus);

// Run the given words (without the program name) against a freshly built
// tree, writing to the given streams, the commands working in `where`.
Status Run(const std::vector<std::string>& words, const cli::Streams& streams,
           int* exitStatus = nullptr, const WorkingFolder& where = ProcessFolder);

// Build velto's whole command tree, each command with fresh options and
// working in `where`.
std::unique_ptr<cli::Command> NewRootCommand(const WorkingFolder& where = ProcessFolder);

}  // namespace velto::cmd
