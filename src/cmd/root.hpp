#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "errors/errors.hpp"

namespace velto::cmd {

// Run the command line: select one command from the words after the program
// name and run its handler; return its error or the parser's.
Status Execute(int argc, char** argv);

// Run the given words (without the program name) against a freshly built
// tree, writing to the given streams.
Status Run(const std::vector<std::string>& words, const cli::Streams& streams);

// Build velto's whole command tree; every flag variable is reset to its default.
std::unique_ptr<cli::Command> NewRootCommand();

}  // namespace velto::cmd
