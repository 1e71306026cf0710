// File uploads: one file streamed from disk, or many with a bounded number in
// flight.

#include <fmt/format.h>

#include "api/call.hpp"
#include "api/client.hpp"
#include "api/query.hpp"
#include "api/upload_failures.hpp"
#include "util/bounded_pool.hpp"
#include "util/file_system.hpp"
#include "util/hash.hpp"
#include "util/input_file.hpp"
#include "util/text.hpp"

namespace velto::api {
namespace {

// The extension of a path's last element ("" when none), lower-cased.
std::string extensionOf(std::string_view path) {
    // Walks back from the end and stops at a separator, so a dot in a folder name does not count:
    // "docs.v2/readme" gives "". The last dot wins: "a.tar.GZ" gives ".gz". Testing the unsigned
    // index before its decrement ends the loop at zero, also for an empty path.
    for (std::size_t i = path.size(); i-- > 0;) {
        char c = path[i];
        if (c == '/' || c == '\\') break;
        if (c != '.') continue;
        return util::ToLowerAscii(path.substr(i));
    }
    return {};
}

// Judged by the name alone, not the contents. The views are of string literals, so they outlive
// the local ext.
std::string_view contentTypeFor(std::string_view path) {
    std::string ext = extensionOf(path);
    if (ext == ".gif") return "image/gif";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

// The upload answer's `file`, with the local hash when the platform sent none.
Result<AssetRecord> uploadAnswer(const Response& response, const std::string& localHash) {
    std::optional<AssetRecord> file;
    VELTO_TRY_STATUS(ApplyGenericRule(response, [&](json::Value root) {
        return json::ReadRecord(root, "file", file, &DecodeAsset);
    }));
    // An answer whose file is missing or null gives an empty record that carries just the local
    // hash.
    AssetRecord record = file.value_or(AssetRecord{});
    if (record.Hash.empty()) record.Hash = localHash;
    // Cleared even when the platform sent a time, so callers cannot rely on it; a malformed time
    // still fails the decoding above.
    record.UpdatedAt = Timestamp{};
    return record;
}

// The pointer lets a failure be named by its item's path, so the item must outlive the outcome.
struct UploadOutcome {
    const UploadItem* item;
    Result<AssetRecord> result;
};

}  // namespace

Result<AssetRecord> Client::UploadServiceFile(std::string_view token, std::string_view serviceID,
                                              std::string_view localPath,
                                              std::string_view relativePath) const {
    std::string path(localPath);
    auto hash = util::ComputeFileHash(path);
    if (!hash) return Fail(Error::Wrap("failed to calculate file hash", hash.error()));
    // The hash is part of the URL, so it must be known before the request is built. Escaping keeps
    // an & in the path from starting another parameter.
    std::string url = fmt::format("{}/services/{}/files?path={}&hash={}", m_baseURL, serviceID,
                                  QueryEscape(relativePath), *hash);

    auto info = util::StatPath(path);
    if (!info) return Fail(Error::Wrap("failed to stat file", info.error()));
    if (info->size == 0) return Fail(fmt::format("file is empty (0 bytes): {}", path));

    // The body streams from the open file, so memory stays the same whatever
    // the file's size.
    auto opened = util::InputFile::OpenPath(path);
    if (!opened) return Fail(Error::Wrap("failed to read file", opened.error()));
    // The body and the request point at these locals, so both opened and file must stay in place
    // until Call returns.
    FileBody file{&*opened, info->size};

    Request request{.method = "POST",
                    .url = std::move(url),
                    .token = token,
                    .contentType = contentTypeFor(path),
                    .file = &file};
    VELTO_TRY(response, Call(request, SendWording::SendRequest, m_limits, m_retry,
                             Operation::UploadFile, relativePath));
    return uploadAnswer(response, *hash);
}

UploadFilesResult Client::UploadServiceFiles(std::string_view token, std::string_view serviceID,
                                             const std::vector<UploadItem>& items,
                                             const std::function<void()>& finished) const {
    UploadFilesResult out;
    UploadFailures failures;
    util::RunBounded(
        items, kMaxConcurrentUploads,
        [&](const UploadItem& item) {
            return UploadOutcome{
                &item, UploadServiceFile(token, serviceID, item.FilePath, item.RelativePath)};
        },
        [&](UploadOutcome outcome) {
            // Called for failures too, so a progress count can reach the number of items. This
            // lambda changes out and failures without a lock, so RunBounded must not run two calls
            // of it at once.
            if (finished) finished();
            if (outcome.result) {
                // Failed items leave no gap: with three items and the second failed, records holds
                // two, so its indexes need not match those of items.
                out.records.push_back(std::move(*outcome.result));
                return;
            }
            failures.add(fmt::format("failed to upload {}: {}", outcome.item->RelativePath,
                                     outcome.result.error().text()));
        });
    out.error = failures.error("some uploads failed:\n");
    return out;
}

}  // namespace velto::api
