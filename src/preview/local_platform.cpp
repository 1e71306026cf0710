/*
 * Runs velto-platform as a child process for one preview. Start makes a scratch folder, writes a
 * new token there, launches the program and reads its output until the line that tells its
 * address; the object returned then owns both folder and process. After that, callers ask
 * checkRunning whether the program is still up, and setNotice hands it messages through a file in
 * the folder.
 */
#include "preview/local_platform.hpp"

#include <fmt/format.h>

#include <random>

#include "config/environment.hpp"
#include "util/atomic_file.hpp"
#include "util/file_system.hpp"

namespace velto::preview {
namespace {

// Must match the start of the program's line exactly: Start waits for it and takes the rest of
// that line as the API URL.
constexpr std::string_view kListening = "velto-platform listening on ";
constexpr const char* kTokenFile = "tokens.conf";
constexpr const char* kNoticeFile = "notice.txt";
constexpr const char* kDataFolder = "data";
// Creating and clearing away must share this prefix, or folders left by killed previews would not
// be found.
constexpr const char* kFolderPrefix = "velto-preview-";

// A token in the form the platform accepts, for this server alone: it is
// handed over in a file of the private folder, never on the command line,
// where other users of the machine could read it.
std::string newToken() {
    std::random_device random;
    std::string token = "velto_preview_";
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token.push_back(kHex[random() % 16]);
    return token;
}

}  // namespace

Result<std::filesystem::path> FindPlatformProgram() {
    const std::string name = util::ProgramFileName(kPlatformProgram);
    if (auto self = util::ExecutablePath()) {
        auto beside = self->parent_path() / name;
        // A failed look, a missing file and a folder of that name all fall through to PATH.
        if (auto found = util::StatIfPresent(beside); found && *found && (*found)->isRegular())
            return beside;
    }
    if (auto onPath = util::FindOnPath(name)) return *onPath;
    return Fail(Error::User("velto-platform was not found beside velto or on PATH",
                            PlatformInstallSuggestion()));
}

LocalPlatform::LocalPlatform(util::ScratchFolder folder, util::ChildProcess process,
                             std::string token, std::string apiUrl)
    : m_folder(std::move(folder)),
      m_process(std::move(process)),
      m_token(std::move(token)),
      m_apiUrl(std::move(apiUrl)) {}

Result<LocalPlatform> LocalPlatform::Start(const std::filesystem::path& program, int port) {
    // A preview that was killed left its folder, with a copy of what it
    // published and its token; each preview clears away those of the past.
    util::ScratchFolder::RemoveAbandoned(kFolderPrefix);
    VELTO_TRY(folder, util::ScratchFolder::Create(kFolderPrefix));
    std::string token = newToken();
    const auto& dir = folder.path();
    // Written before the start because the program is given this file's path on its command line.
    VELTO_TRY_STATUS(
        util::WriteNewFile(dir / kTokenFile, fmt::format("{}=preview:Preview\n", token)));
    VELTO_TRY(process, util::ChildProcess::Start(
                           program,
                           {"--listen", fmt::format("127.0.0.1:{}", port), "--data",
                            (dir / kDataFolder).string(), "--config", (dir / kTokenFile).string(),
                            "--preview", (dir / kNoticeFile).string(), "--exit-with-stdin"},
                           config::kSecretVariables));
    for (;;) {
        // Lines before the awaited one are dropped. On an early return `process` is destroyed
        // before `folder`, being declared later.
        VELTO_TRY(line, process.readLine());
        // No line means the output has ended, so waiting longer would not help.
        if (!line) {
            const int status = process.stop();
            return Fail(
                fmt::format("velto-platform stopped before it was ready (exit status {})", status));
        }
        // With port 0 the program picks the port, so the URL is read from this line, not built
        // from `port`.
        if (line->starts_with(kListening))
            return LocalPlatform(std::move(folder), std::move(process), std::move(token),
                                 line->substr(kListening.size()));
    }
}

std::string LocalPlatform::baseUrl() const {
    constexpr std::string_view kApi = "/api";
    // Cuts the four characters of "/api"; a URL with another ending comes back whole.
    return m_apiUrl.ends_with(kApi) ? m_apiUrl.substr(0, m_apiUrl.size() - kApi.size()) : m_apiUrl;
}

Status LocalPlatform::checkRunning() {
    if (m_process.running()) return {};
    return Fail(
        fmt::format("velto-platform stopped unexpectedly (exit status {})", m_process.stop()));
}

std::filesystem::path LocalPlatform::noticeFile() const {
    // Must stay the path that Start passes after "--preview".
    return m_folder.path() / kNoticeFile;
}

Status LocalPlatform::setNotice(std::string_view text) const {
    return util::WriteFileAtomic(
        noticeFile(), text,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace velto::preview
