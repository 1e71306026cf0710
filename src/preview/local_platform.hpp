#pragma once

// velto-platform run for one preview: started from the installed (or built)
// program on a loopback port, with a temporary data folder and a token of its
// own, so that a preview never touches the user's stored tokens, their data
// or the hosted platform. Stopping it removes everything it kept.

#include <filesystem>
#include <string>
#include <string_view>

#include "errors/errors.hpp"
#include "util/process.hpp"
#include "util/scratch_folder.hpp"

namespace velto::preview {

// The program's name, as installed beside velto.
inline constexpr std::string_view kPlatformProgram = "velto-platform";

// Find velto-platform beside the running velto, else on PATH; fail with a
// user error whose suggestion is PlatformInstallSuggestion().
Result<std::filesystem::path> FindPlatformProgram();

// How a user of this system gets velto-platform where FindPlatformProgram
// looks: the package to install on Linux, the program's place beside
// velto.exe on Windows, where there is no package manager to name.
std::string PlatformInstallSuggestion();

class LocalPlatform {
public:
    // Start `program` listening on 127.0.0.1:`port` (0: a free port it picks)
    // and wait until it takes connections. Fail with the start's failure, or
    // "velto-platform stopped before it was ready" (its own messages are on
    // standard error), or "interrupted".
    static Result<LocalPlatform> Start(const std::filesystem::path& program, int port);

    LocalPlatform(LocalPlatform&&) noexcept = default;
    LocalPlatform& operator=(LocalPlatform&&) = delete;
    // Stop the server, then remove its data folder.
    ~LocalPlatform() = default;

    // The API base URL (http://127.0.0.1:PORT/api) and the server's root.
    const std::string& apiUrl() const { return m_apiUrl; }
    std::string baseUrl() const;
    // The token the server accepts, for its organization alone.
    const std::string& token() const { return m_token; }

    // Whether the server still runs; fail with how it ended when not.
    Status checkRunning();

    // Show `text` as a notice on every reader page (empty: none); open pages
    // reload to show it. Fail with the write's failure.
    Status setNotice(std::string_view text) const;

private:
    LocalPlatform(util::ScratchFolder folder, util::ChildProcess process, std::string token,
                  std::string apiUrl);
    std::filesystem::path noticeFile() const;

    // Declared first so that it goes last, once the server has stopped.
    util::ScratchFolder m_folder;
    util::ChildProcess m_process;
    std::string m_token;
    std::string m_apiUrl;
};

}  // namespace velto::preview
