#include <windows.h>

#include <shellapi.h>

#include <memory>

#include "util/arguments.hpp"
#include "util/win.hpp"

namespace velto::util {

// main's argv is in the system's code page, where a name outside it arrives
// as question marks; the wide command line has every character.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> owner(wide, &::LocalFree);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win::Narrow(wide[i]));
    return args;
}

}  // namespace velto::util
