#pragma once

#include <string>

#include "errors/errors.hpp"
#include "util/path_text.hpp"

namespace velto::publish {

// Read a whole regular file as bytes, unchanged; fail with "open <path>:
// <reason>", "read <path>: <reason>" (also for anything but a regular file) or
// "interrupted", where <path> is the name `path` is shown by.
Result<std::string> readWholeFile(const util::PathInput& path);
// The same for a path at which a walk has just seen a regular file.
Result<std::string> readSeenFile(const util::PathInput& path);

}  // namespace velto::publish
