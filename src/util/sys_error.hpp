#pragma once

// Operating-system failures as error values, worded the way the user reads
// them elsewhere: "open docs/a.md: no such file or directory".

#include <string>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::util {

// An error "op path: reason" carrying errno; the reason is the system's
// description with its first letter in lower case.
Error SysError(std::string_view op, std::string_view path, int err);
// The system's description of errno, first letter in lower case.
std::string ErrnoText(int err);

}  // namespace velto::util
