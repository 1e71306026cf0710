#pragma once

// An exclusive lock on a file, so that processes of this program take turns
// at a load-modify-save of a file they share. Only processes that ask for the
// same lock are kept apart; it guards nothing against anyone else.

#include <filesystem>

#include "errors/errors.hpp"
#include "util/path_text.hpp"

namespace velto::util {

class FileLock {
public:
    // Open the lock file at `path` (created for its owner alone when
    // missing; its folder must exist) and wait until this process holds it
    // exclusively. Stop waiting with "interrupted" when an interrupt is
    // requested; fail with "open <path>: <reason>" or "lock <path>: <reason>".
    static Result<FileLock> Acquire(const PathInput& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Release the lock. The lock file stays: removing it would let a waiting
    // process lock a file that a newcomer no longer finds.
    ~FileLock();

private:
    explicit FileLock(int descriptor);

    int m_descriptor = -1;  // a C runtime descriptor, as in InputFile
};

}  // namespace velto::util
