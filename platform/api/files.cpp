// Stored files: upload with a content check, deletion, and the public
// storage URLs that serve them.

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>

#include "platform/api/routes.hpp"
#include "platform/reader/search.hpp"
#include "platform/store/paths.hpp"

namespace velto::platform {
namespace {

constexpr std::size_t kServeChunk = 64 * 1024;

// The checked relative path of a ?path= query; answers 400 when unusable.
std::optional<std::string> queryPath(Context& ctx) {
    auto path = QueryValue(ctx.req, "path");
    if (!path) {
        SendError(ctx.res, 400, "missing query parameter \"path\"");
        return std::nullopt;
    }
    if (auto why = CheckRelativePath(*path)) {
        SendError(ctx.res, 400, *why);
        return std::nullopt;
    }
    return path;
}

bool isMd5Hex(std::string_view h) {
    return h.size() == 32 && std::ranges::all_of(h, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void answerStoreFailure(Context& ctx, const Error& error) {
    int err = error.sysErrno();
    if (err == EEXIST || err == ENOTDIR || err == EISDIR)
        return SendError(ctx.res, 409, "path conflicts with a stored file or folder");
    SendInternalError(ctx, error);
}

// Stream the body into a temporary file beside the target while hashing it;
// only a body whose MD5 matches the announced hash replaces the stored file.
// Return the digest when stored; otherwise the answer is already set.
std::optional<std::string> receiveFile(Context& ctx, const std::filesystem::path& target,
                                       const std::string& expected) {
    auto file = ctx.state.files.create(target);
    if (!file) {
        answerStoreFailure(ctx, file.error());
        return std::nullopt;
    }
    std::optional<Error> writeError;
    BodyStatus status = ctx.body.consume([&](std::string_view chunk) {
        if (auto w = file->write(chunk); !w) writeError = w.error();
        return !writeError;
    });
    if (writeError) {
        SendInternalError(ctx, *writeError);
        return std::nullopt;
    }
    if (status != BodyStatus::Ok) {
        SendBodyFailure(ctx.res, status);
        return std::nullopt;
    }
    std::string actual = ctx.body.hexDigest();
    if (actual != expected) {
        SendError(ctx.res, 400,
                  fmt::format("hash mismatch: body has {}, expected {}", actual, expected));
        return std::nullopt;
    }
    if (auto committed = file->commit(); !committed) {
        answerStoreFailure(ctx, committed.error());
        return std::nullopt;
    }
    return actual;
}

void uploadFile(Context& ctx) {
    auto path = queryPath(ctx);
    if (!path) return;
    std::string expected = QueryValue(ctx.req, "hash").value_or("");
    if (!isMd5Hex(expected))
        return SendError(ctx.res, 400, "query parameter \"hash\" must be 32 lower-case hex digits");

    auto target = ctx.state.files.pathOf(ctx.service.id, *path);
    auto digest = receiveFile(ctx, target, expected);
    if (!digest) {
        // Folders made for a file that was refused must not linger.
        ctx.state.files.pruneEmptyFolders(ctx.service.id, target.parent_path());
        return;
    }
    SendOk(ctx.res, {{"file",
                      {{"path", *path},
                       {"size", ctx.body.size()},
                       {"storageUrl", ctx.state.storageUrl(ctx.service.id, *path)},
                       {"hash", *digest},
                       {"contentType", ContentTypeFor(*path)},
                       {"updatedAt", FormatTime(NowSeconds())}}}});
}

// A missing file is a 404: the caller learns its idea of the platform's
// content was wrong, and clients treat a failed deletion as a warning.
void deleteFile(Context& ctx) {
    auto path = queryPath(ctx);
    if (!path) return;
    auto removed = ctx.state.files.remove(ctx.service.id, *path);
    if (!removed) return SendInternalError(ctx, removed.error());
    if (!*removed) return SendError(ctx.res, 404, "file not found");
    // A page whose file is gone is found no more.
    auto pages = ctx.state.store.listPages(ctx.service.id);
    if (pages && std::ranges::any_of(*pages, [&](const PageRow& p) { return p.filePath == *path; }))
        ReindexForSearch(ctx);
    SendOk(ctx.res, {{"message", "file deleted"}});
}

void serveStoredFile(Context& ctx) {
    const std::string& serviceId = ctx.params[0];
    const std::string& path = ctx.params[1];
    if (!IsServiceIdForm(serviceId) || CheckRelativePath(path))
        return SendError(ctx.res, 404, "not found");
    auto size = ctx.state.files.sizeOf(serviceId, path);
    if (!size) return SendError(ctx.res, 404, "not found");
    auto in =
        std::make_shared<std::ifstream>(ctx.state.files.pathOf(serviceId, path), std::ios::binary);
    if (!*in) return SendError(ctx.res, 404, "not found");
    // Stored files are whatever publishers sent; never let a browser run them
    // as this origin's pages.
    ctx.res.set_header("X-Content-Type-Options", "nosniff");
    ctx.res.set_header("Content-Security-Policy", "sandbox");
    ctx.res.set_content_provider(
        static_cast<std::size_t>(*size), ContentTypeFor(path).c_str(),
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::string buf(std::min(length, kServeChunk), '\0');
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
            auto got = static_cast<std::size_t>(in->gcount());
            return got > 0 && sink.write(buf.data(), got);
        });
}

}  // namespace

void RegisterFileRoutes(Router& router) {
    router.add("POST", "/api/services/{}/files", Access::ServiceContent, uploadFile);
    router.add("DELETE", "/api/services/{}/files", Access::ServiceContent, deleteFile);
    router.add("GET", "/storage/{}/*", Access::Public, serveStoredFile);
}

}  // namespace velto::platform
