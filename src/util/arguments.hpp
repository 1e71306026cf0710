#pragma once

// The program's command-line arguments as UTF-8 text.

#include <string>
#include <vector>

namespace velto::util {

// The arguments the program was started with, the program's name first, in
// UTF-8 whatever the system's code page. `argv` is what main received; the
// systems whose main gets UTF-8 already hand it back unchanged.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace velto::util
