/*
 * Copies the argc strings, leaving out the null pointer that ends argv.
 */
#include "util/arguments.hpp"

namespace velto::util {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace velto::util
