#pragma once

// What a run did to the service's content, or in a dry run would do: the
// source of the dry run's plan, of the report for programs and of the exit
// status that tells whether anything changed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::publish {

// One file of a run, as far as it is known.
struct FileEntry {
    std::string path;                       // as stored on the platform
    std::optional<std::int64_t> size;       // bytes; unknown for a deletion
    std::optional<std::string> hash;        // content hash
    std::optional<std::string> storageUrl;  // where the platform serves an uploaded file
};

// A file that is gone under one path and new under another with the same
// content. The platform is still sent a deletion and an upload: this only
// names them as one move.
struct FileMove {
    std::string from;
    std::string to;

    friend bool operator==(const FileMove&, const FileMove&) = default;
};

// The files of one kind: sent (new or changed), removed, and left as they were.
struct FileChanges {
    std::vector<FileEntry> uploaded;
    std::vector<FileEntry> deleted;
    std::vector<FileEntry> unchanged;
    // Pairs of a deletion and an upload above that are one file moved.
    std::vector<FileMove> moved;
    // Paths whose content someone else changed on the platform since this
    // machine last published them, and that this run overwrites or deletes.
    std::vector<std::string> drifted;

    bool changed() const { return !uploaded.empty() || !deleted.empty(); }
};

// What became of the service's API specification.
enum class ApiSpecStatus {
    NotConfigured,  // no file named (docs publish only)
    Missing,        // the named file does not exist: skipped
    Unchanged,      // the platform already has this content
    Changed,        // the platform has other content or none: to be sent
    Uploaded,       // sent and attached
    Deleted,        // removed (spec delete)
    Absent,         // the platform had none to remove (spec delete)
};

struct ApiSpecReport {
    // A file still to be sent (Changed) is reported with the first status
    // until it is sent: the report tells what became of it.
    ApiSpecStatus status = ApiSpecStatus::NotConfigured;
    FileEntry file;                           // the local file, or the removed one
    std::optional<std::string> previousHash;  // the platform's hash before a change
    // Whether the stored file went too (spec delete; its failure only warns).
    std::optional<bool> fileDeleted;

    bool changed() const {
        return status == ApiSpecStatus::Uploaded || status == ApiSpecStatus::Deleted;
    }
};

struct PublishReport {
    // The step under way, and so the one that failed when the run fails:
    // "lock", "local-files", "remote-state", "compare", "assets", "api-spec",
    // "pages", "asset-register".
    std::string step;
    FileChanges pages;  // the README among them
    FileChanges assets;
    ApiSpecReport apiSpec;

    bool changed() const { return pages.changed() || assets.changed() || apiSpec.changed(); }
};

}  // namespace velto::publish
