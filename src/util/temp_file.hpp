#pragma once

// Temporary files: created exclusively under a fresh name, readable and
// writable by their owner alone, and removed on every way out unless they
// were moved into place.

#include <filesystem>
#include <string>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::util {

class TempFile {
public:
    // Create "<prefix><six random characters><suffix>" exclusively (the
    // prefix may name a folder); fail with "open <name>: <reason>".
    static Result<TempFile> Create(std::string_view prefix, std::string_view suffix = {});
    // Create the file `path` itself exclusively, for a name that only one
    // writer at a time uses (anything already there, a link included, is
    // refused); fail with "open <path>: <reason>".
    static Result<TempFile> CreateNamed(std::string path);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Close the file and remove it, unless `replace` moved it into place.
    ~TempFile();

    const std::string& path() const { return m_path; }

    // Write all bytes; fail with "write <path>: <reason>".
    Status write(std::string_view bytes);
    // Set the permission bits; fail with "chmod <path>: <reason>".
    Status setPermissions(std::filesystem::perms permissions);
    // Flush the file's bytes to the disk; fail with "sync <path>: <reason>".
    Status sync();
    // Close the file now (it stays until the owner goes); the close's own
    // failure is ignored, as every write has been checked already.
    void close();
    // Rename the file over `target` in one step; from then on it is no longer
    // removed. Fail with "rename <target>: <reason>".
    Status replace(const std::filesystem::path& target);

private:
    TempFile(int descriptor, std::string path);

    int m_descriptor = -1;  // a C runtime descriptor, as in InputFile
    std::string m_path;
    bool m_kept = false;
};

}  // namespace velto::util
