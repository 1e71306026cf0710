#pragma once

#include "errors/errors.hpp"

namespace velto::cmd {

// Run the command line: select one command from the words after the program
// name and run its handler; return its error or the parser's.
Status Execute(int argc, char** argv);

}  // namespace velto::cmd
