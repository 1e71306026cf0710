#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::util {

// A temporary file of WriteFileAtomic older than this was left by a writer
// that died (no save takes this long), and the next save removes it.
inline constexpr auto kAbandonedTemporaryAge = std::chrono::minutes(1);

// Replace a file's whole content atomically: write a temporary file
// "<name>.tmp-XXXXXX" in the same folder, flush it to disk, and rename it
// over the target. A failure at any point leaves the old file as it was and
// removes the temporary file. The file gets `permissions`, also when it
// replaces one with others. A symbolic link at `path` is written through: its
// final target is replaced and the link stays. Temporary files of that target
// older than kAbandonedTemporaryAge are removed first.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                       std::filesystem::perms permissions);

// WriteFileAtomic for a file whose writers take turns under a lock of their
// own, held by the caller, and whose copy must not outlive a writer that is
// killed: the temporary file is "<name>.saving", a name that only the lock
// holder writes, so one found there was left by a writer killed before its
// rename, and it is removed at once, not once it is old. The temporary files
// of WriteFileAtomic are cleared as WriteFileAtomic does.
Status WriteFileAtomicLocked(const std::filesystem::path& path, std::string_view bytes,
                             std::filesystem::perms permissions);

}  // namespace velto::util
