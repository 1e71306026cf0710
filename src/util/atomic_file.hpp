#pragma once

#include <filesystem>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::util {

// Replace a file's whole content atomically: write a temporary file in the
// same folder, flush it to disk, and rename it over the target. A failure at
// any point leaves the old file as it was and removes the temporary file.
// A new file gets `permissions`; an existing file keeps its own.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                       std::filesystem::perms permissions);

}  // namespace velto::util
