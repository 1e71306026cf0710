#pragma once

// Noticing changes to the files a publish reads, by looking: every regular
// file's size and modification time below the watched places, compared with
// the previous look. Looking a few times a second costs little for a
// documentation folder and works the same on every system, with no watch
// handles to run out of.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

namespace velto::preview {

struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamps of the files at and below some places, by path.
using ProjectStamps = std::map<std::filesystem::path, FileStamp>;

// Look at each of `places`: a file gives its own stamp, a folder the stamps
// of every file below it (links to folders are not followed). A place that
// does not exist gives nothing, so its appearing is a change too. Files that
// vanish while being looked at are left out.
ProjectStamps TakeStamps(const std::vector<std::filesystem::path>& places);

}  // namespace velto::preview
