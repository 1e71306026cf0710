/*
 * Builds a snapshot of the watched places as a map from path to size and modification time, so
 * that two snapshots can be compared with ==.
 */
#include "preview/watch.hpp"

namespace velto::preview {
namespace {

namespace fs = std::filesystem;

// A file enters the map only when both reads succeed.
void stampFile(const fs::path& path, ProjectStamps& out) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return;
    const auto modified = fs::last_write_time(path, ec);
    if (ec) return;
    out[path] = FileStamp{size, modified};
}

}  // namespace

ProjectStamps TakeStamps(const std::vector<fs::path>& places) {
    ProjectStamps out;
    for (const auto& place : places) {
        std::error_code ec;
        const auto status = fs::status(place, ec);
        if (ec || !fs::exists(status)) continue;
        if (!fs::is_directory(status)) {
            stampFile(place, out);
            continue;
        }
        for (fs::recursive_directory_iterator
                 it(place, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            // A separate error code, since the loop stops on ec: one unreadable file must not end
            // the walk.
            std::error_code fileEc;
            if (it->is_regular_file(fileEc)) stampFile(it->path(), out);
        }
    }
    return out;
}

}  // namespace velto::preview
