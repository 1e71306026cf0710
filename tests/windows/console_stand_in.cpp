// Stands in for the console module's terminal services until their Windows
// twin exists: the error type prints through the console, so every suite that
// links it needs them, even one that never prints. Remove this file when
// console/terminal_win.cpp lands.
#include <cstdio>
#include <string_view>

#include "console/console.hpp"

namespace velto::console {

void WriteOut(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}
void WriteErr(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}
bool IsStdoutTerminal() {
    return false;
}
bool IsStdinTerminal() {
    return false;
}

}  // namespace velto::console
