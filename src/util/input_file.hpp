#pragma once

// Reading files: one open file with its path kept for error texts, read in
// chunks so that memory stays the same whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "errors/errors.hpp"
#include "util/file_system.hpp"

namespace velto::util {

// A file open for reading, closed when its owner goes.
class InputFile {
public:
    // Whether opening may wait: a named pipe waits for a writer when opened
    // normally, which a walk over a user's folder must never do.
    enum class Open { Blocking, NonBlocking };

    // Open `path` for reading; fail with "open <path>: <reason>". Here and
    // below, <path> is the name `path` is shown by (PathInput::shown), which
    // path() gives too.
    static Result<InputFile> OpenPath(const PathInput& path, Open mode = Open::Blocking);
    // Open `path` for reading only when it is a regular file (through links):
    // anything else is refused before it is opened, since opening a named
    // pipe waits for a writer and opening a device may do anything. Fail
    // with "read <path>: is a directory", "read <path>: not a regular file",
    // or the failure of OpenPath.
    static Result<InputFile> OpenRegular(const PathInput& path);
    // OpenRegular for a path at which the caller has just seen a regular
    // file: the look before opening is left out (what was opened is still
    // checked), since it would only repeat the caller's.
    static Result<InputFile> OpenSeenRegular(const PathInput& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    const std::string& path() const { return m_path; }

    // The facts of the open file; fail with "stat <path>: <reason>".
    Result<FileInfo> info() const;
    // Read up to `buffer.size()` bytes; return 0 at the end of the file.
    // Interrupted reads are retried; fail with "read <path>: <reason>".
    Result<std::size_t> read(std::span<char> buffer);
    // Move to `offset` bytes from the start; fail with "seek <path>: <reason>".
    Status seek(std::int64_t offset);

    // Read from here to the end of the file, but stop once more than `limit`
    // bytes have come, so that a caller sees a file larger than it accepts
    // without holding all of it. Fail with "interrupted" once the user has
    // asked the run to stop, so that a huge file does not hold it up.
    Result<std::string> readAll(std::size_t limit = std::numeric_limits<std::size_t>::max());

private:
    InputFile(int descriptor, std::string path);
    void close();

    // A C runtime file descriptor: POSIX has them, and so does the Windows C
    // runtime, so the member is the same on every system.
    int m_descriptor = -1;
    std::string m_path;
    // The size the look at the opened file found, when one was taken.
    std::optional<std::int64_t> m_seenSize;
};

}  // namespace velto::util
