#pragma once

#include <string>

#include "errors/errors.hpp"

namespace velto::publish {

// Read a whole regular file as bytes, unchanged; fail with "open <path>:
// <reason>", "read <path>: <reason>" (also for anything but a regular file) or
// "interrupted".
Result<std::string> readWholeFile(const std::string& path);
// The same for a path at which a walk has just seen a regular file.
Result<std::string> readSeenFile(const std::string& path);

}  // namespace velto::publish
