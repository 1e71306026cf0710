#pragma once

#include <string>

#include "errors/errors.hpp"

namespace velto::publish {

// Read a whole file as bytes, unchanged; fail with "open <path>: <reason>" or
// "read <path>: <reason>".
Result<std::string> readWholeFile(const std::string& path);
// Return the current working folder; fail with "getwd: <reason>".
Result<std::string> currentFolder();

}  // namespace velto::publish
