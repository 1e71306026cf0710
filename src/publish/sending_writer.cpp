/*
 * Carries writes to the platform through the API client. SendingWriter hands its calls on with the
 * same arguments and returns what the client returns, so callers can work against ServiceWriter
 * alone. UploadPageText is the exception: the client uploads from a path, so text held in memory
 * first becomes a temporary file. It refuses empty text, creates the file, writes and closes it,
 * then uploads it, and wraps a failure at any of these steps with the page's name.
 */
#include <fmt/format.h>

#include "publish/writer.hpp"
#include "util/folders.hpp"
#include "util/temp_file.hpp"

namespace velto::publish {
namespace {

using std::string_view;

// A temporary file created exclusively from the pattern velto-page-*.md in
// the system's temporary folder, removed when it goes out of scope.
Result<util::TempFile> createTempPage() {
    VELTO_TRY(folder, util::TempFolder());
    // The joined path is a name prefix inside the folder, not a folder of its own: with /tmp it is
    // /tmp/velto-page-, and the unique part goes between it and ".md".
    return util::TempFile::Create((folder / "velto-page-").string(), ".md");
}

// Write everything and close the file; the close happens either way.
Status writeAndClose(util::TempFile& file, string_view bytes) {
    // The result is held across close(), so a failed write still closes the file and is still what
    // the caller sees.
    Status written = file.write(bytes);
    file.close();
    return written;
}

// Each write is the client's call of the same name, unchanged.
class SendingWriter final : public ServiceWriter {
public:
    explicit SendingWriter(const api::Client& client) : m_client(client) {}

    // Lets code that holds only a ServiceWriter learn that these calls reach the client.
    bool sends() const override { return true; }

    // The optionals are passed on as they are, so an absent list stays distinct from an empty one.
    Result<api::Service> CreateService(
        string_view token, string_view organizationID, string_view name, string_view slug,
        string_view description, string_view repository,
        const std::optional<std::vector<api::ServiceLink>>& links,
        const std::optional<std::vector<api::ServiceMetadata>>& metadata,
        const std::optional<nlohmann::json>& config) override {
        return m_client.CreateService(token, organizationID, name, slug, description, repository,
                                      links, metadata, config);
    }
    Result<api::Service> UpdateService(
        string_view token, string_view serviceID,
        const std::map<std::string, nlohmann::ordered_json>& updates) override {
        return m_client.UpdateService(token, serviceID, updates);
    }
    // The client's LockResult is returned whole rather than turned into a Result, so telling its
    // outcomes apart is left to the caller.
    api::LockResult AcquireServiceLockWithOptions(string_view token, string_view serviceID,
                                                  string_view operation,
                                                  bool forceAcquire) override {
        return m_client.AcquireServiceLockWithOptions(token, serviceID, operation, forceAcquire);
    }
    Status ReleaseServiceLock(string_view token, string_view serviceID) override {
        return m_client.ReleaseServiceLock(token, serviceID);
    }
    // localPath is the file read on this machine, relativePath its name on the service. Both are
    // string_view, so the compiler does not notice when they are swapped; the same holds for the
    // other text arguments in this class.
    Result<api::AssetRecord> UploadServiceFile(string_view token, string_view serviceID,
                                               string_view localPath,
                                               string_view relativePath) override {
        return m_client.UploadServiceFile(token, serviceID, localPath, relativePath);
    }
    // `finished` is only passed through: this class neither calls nor stores it.
    api::UploadFilesResult UploadServiceFiles(string_view token, string_view serviceID,
                                              const std::vector<api::UploadItem>& items,
                                              const std::function<void()>& finished) override {
        return m_client.UploadServiceFiles(token, serviceID, items, finished);
    }
    // Defined below the class, as it is more than a forwarded call.
    Result<api::AssetRecord> UploadPageText(string_view token, string_view serviceID,
                                            string_view relativePath, string_view text) override;
    Status DeleteServiceFile(string_view token, string_view serviceID,
                             string_view filePath) override {
        return m_client.DeleteServiceFile(token, serviceID, filePath);
    }
    Status DeleteServiceAssets(string_view token, string_view serviceID,
                               const std::vector<std::string>& paths) override {
        return m_client.DeleteServiceAssets(token, serviceID, paths);
    }
    Status UpdateServicePages(string_view token, string_view serviceID,
                              const std::vector<api::PageRecord>& pages,
                              const std::optional<nlohmann::json>& config) override {
        return m_client.UpdateServicePages(token, serviceID, pages, config);
    }
    Status UpdateAssetRegister(string_view token, string_view serviceID,
                               const std::vector<api::AssetRecord>& assets) override {
        return m_client.UpdateAssetRegister(token, serviceID, assets);
    }
    // A success may still hold no ApiSpec, so callers have to test the inner optional as well as
    // the Result.
    Result<std::optional<api::ApiSpec>> AssociateApiSpec(string_view token, string_view serviceID,
                                                         string_view filePath,
                                                         string_view storageURL, string_view hash,
                                                         std::int64_t size,
                                                         string_view format) override {
        return m_client.AssociateApiSpec(token, serviceID, filePath, storageURL, hash, size,
                                         format);
    }
    Status DeleteServiceApiSpec(string_view token, string_view serviceID) override {
        return m_client.DeleteServiceApiSpec(token, serviceID);
    }

private:
    // Not owned: the client has to outlive this writer, including one handed out by
    // NewSendingWriter.
    const api::Client& m_client;
};

Result<api::AssetRecord> SendingWriter::UploadPageText(string_view token, string_view serviceID,
                                                       string_view relativePath, string_view text) {
    // Refused here, before any copy exists, so that the error names the page
    // the user wrote rather than the temporary file it would have travelled in.
    if (text.empty())
        return Fail(fmt::format("failed to upload page {}: file is empty (0 bytes)", relativePath));
    // `temp` owns the file until the function returns, so the failure returns below remove it too.
    auto temp = createTempPage();
    if (!temp)
        return Fail(
            Error::Wrap(fmt::format("failed to create temporary file for page {}", relativePath),
                        temp.error()));
    // The file has to be complete and closed before the upload, because the client opens it again
    // by its path.
    if (auto written = writeAndClose(*temp, text); !written)
        return Fail(
            Error::Wrap(fmt::format("failed to write to temporary file for page {}", relativePath),
                        written.error()));
    // `temp` must still be alive during this call, or the file would be gone before it is read.
    // For guide/intro.md the client reads the velto-page- file, but is given guide/intro.md as the
    // name to store.
    auto stored = m_client.UploadServiceFile(token, serviceID, temp->path(), relativePath);
    if (!stored)
        return Fail(
            Error::Wrap(fmt::format("failed to upload page {}", relativePath), stored.error()));
    return stored;
}

}  // namespace

std::unique_ptr<ServiceWriter> NewSendingWriter(const api::Client& client) {
    return std::make_unique<SendingWriter>(client);
}

}  // namespace velto::publish
