#include "publish/page_upload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "console/console.hpp"
#include "console/progress_bar.hpp"
#include "console/spinner.hpp"
#include "publish/compare.hpp"
#include "publish/list_text.hpp"
#include "util/bounded_pool.hpp"
#include "util/interrupt.hpp"
#include "util/sys_error.hpp"

namespace velto::publish {
namespace {

struct UploadFile {
    std::string RelativePath;
    const std::string* Content = nullptr;
    std::string Title;
    std::int64_t Order = 0;
};

struct UploadResult {
    std::optional<api::PageRecord> record;
    std::optional<Error> err;
};

// A temporary file created exclusively from the pattern velto-page-*.md and
// removed when this goes out of scope, whatever happened in between.
class TempPageFile {
public:
    static Result<TempPageFile> Create() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velto-page-XXXXXX.md").string();
        int fd = ::mkstemps(pattern.data(), 3);
        if (fd < 0) return Fail(util::SysError("open", pattern, errno));
        return TempPageFile(fd, std::move(pattern));
    }
    TempPageFile(TempPageFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}
    TempPageFile(const TempPageFile&) = delete;
    TempPageFile& operator=(const TempPageFile&) = delete;
    ~TempPageFile() {
        closeFile();
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    const std::string& path() const { return m_path; }

    // Write everything and close the file; the close happens either way.
    Status writeAndClose(std::string_view bytes) {
        Status status;
        while (!bytes.empty()) {
            ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                status = Fail(util::SysError("write", m_path, errno));
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        closeFile();
        return status;
    }

private:
    TempPageFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    void closeFile() {
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    }

    int m_fd = -1;
    std::string m_path;
};

UploadResult uploadOne(const UploadFile& item, std::string_view token, std::string_view serviceID,
                       const api::Client& client) {
    if (util::InterruptRequested())
        return {std::nullopt,
                Error(fmt::format("failed to upload page {}: interrupted", item.RelativePath))};
    auto temp = TempPageFile::Create();
    if (!temp)
        return {std::nullopt, Error::Wrap(fmt::format("failed to create temporary file for page {}",
                                                      item.RelativePath),
                                          temp.error())};
    if (auto written = temp->writeAndClose(*item.Content); !written)
        return {std::nullopt,
                Error::Wrap(
                    fmt::format("failed to write to temporary file for page {}", item.RelativePath),
                    written.error())};
    auto stored = client.UploadServiceFile(token, serviceID, temp->path(), item.RelativePath);
    if (!stored)
        return {std::nullopt,
                Error::Wrap(fmt::format("failed to upload page {}", item.RelativePath),
                            stored.error())};
    return {api::PageRecord{
                item.RelativePath, item.Title, item.Order, stored->StorageURL, stored->Hash, {}},
            std::nullopt};
}

void deletePages(std::string_view token, std::string_view serviceID, const api::Client& client,
                 const std::vector<std::string>& paths) {
    auto spinner = console::StartSpinner(fmt::format("Deleting {} pages...", paths.size()));
    for (const auto& path : paths) {
        if (auto deleted = client.DeleteServiceFile(token, serviceID, path); !deleted)
            console::PrintWarning(
                fmt::format("Failed to delete page {}: {}", path, deleted.error().text()));
    }
    spinner.Success(fmt::format("Deleted {} pages", paths.size()));
}

}  // namespace

std::vector<api::PageRecord> keptRecords(const std::vector<api::PageRecord>& remote,
                                         const std::vector<api::Page>& toUpload,
                                         const std::vector<std::string>& toDelete,
                                         const api::Page* readme, bool readmeChanged) {
    // Paths that leave the list: the pages being uploaded, the README when it
    // is replaced, and the deleted pages.
    std::unordered_set<std::string_view> leaving;
    for (const auto& page : toUpload) leaving.insert(page.FilePath);
    if (readme && readmeChanged) leaving.insert(readme->FilePath);
    for (const auto& path : toDelete) leaving.insert(path);

    std::vector<api::PageRecord> kept;
    for (const auto& record : remote)
        if (!leaving.contains(record.FilePath)) kept.push_back(record);
    return kept;
}

Status uploadDocumentationPages(std::string_view token, std::string_view serviceID,
                                const api::Client& client, const std::vector<api::Page>& pages,
                                const api::Page* readme, const std::vector<api::PageRecord>& remote,
                                bool forceUpload) {
    PageComparison changes = comparePages(pages, remote, forceUpload);
    console::PrintInfo(fmt::format("DEBUG: Initial deletion list: {}", ListText(changes.toDelete)));
    bool readmeChanged = decideReadmeUpload(readme, remote, changes.toDelete, forceUpload, true);
    console::PrintInfo(fmt::format("DEBUG: Final deletion list: {}", ListText(changes.toDelete)));

    if (changes.toUpload.empty() && changes.toDelete.empty() && !readmeChanged) return {};

    if (!changes.toDelete.empty()) deletePages(token, serviceID, client, changes.toDelete);

    std::vector<api::PageRecord> kept =
        keptRecords(remote, changes.toUpload, changes.toDelete, readme, readmeChanged);

    std::vector<UploadFile> items;
    for (const auto& page : changes.toUpload)
        items.push_back({page.FilePath, &page.Markdown, page.Title, page.Order});
    if (readme && readmeChanged)
        items.push_back({readme->FilePath, &readme->Markdown, readme->Title, -1});

    console::ProgressBar bar(static_cast<std::int64_t>(items.size()), "Uploading pages");
    std::string failures;
    util::RunBounded(
        items, api::kMaxConcurrentUploads,
        [&](const UploadFile& item) { return uploadOne(item, token, serviceID, client); },
        [&](UploadResult result) {
            if (result.err)
                failures += result.err->text() + "\n";
            else
                kept.push_back(std::move(*result.record));
            bar.Add(1);
        });
    if (!failures.empty()) return Fail(fmt::format("some page uploads failed:\n{}", failures));

    nlohmann::json config = nlohmann::json::object();
    if (readme) config["readmePath"] = readme->FilePath;
    if (auto updated = client.UpdateServicePages(token, serviceID, kept, config); !updated)
        return Fail(Error::Wrap("failed to update service pages", updated.error()));
    return {};
}

}  // namespace velto::publish
