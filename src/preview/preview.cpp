#include "preview/preview.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "config/environment.hpp"
#include "console/console.hpp"
#include "console/escape.hpp"
#include "preview/local_platform.hpp"
#include "preview/watch.hpp"
#include "project/load.hpp"
#include "project/project.hpp"
#include "project/settings.hpp"
#include "publish/orchestrate.hpp"
#include "publish/project_files.hpp"
#include "publish/service.hpp"
#include "publish/service_workflow.hpp"
#include "reporting/console_reporter.hpp"
#include "util/interrupt.hpp"
#include "util/path_text.hpp"
#include "util/process.hpp"

namespace velto::preview {
namespace {

namespace fs = std::filesystem;

// A slug as one element of a URL path.
std::string escapePathElement(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// The places a publish of `project` reads.
std::vector<fs::path> watchedPlaces(const project::Project& project) {
    std::vector<fs::path> places{project.root / util::PathFromUtf8(project::kVeltoYaml),
                                 project.docsFolder.onDisk, project.readme.onDisk};
    if (!project.apiSpec.onDisk.empty()) places.push_back(project.apiSpec.onDisk);
    return places;
}

// The console's lines, less those of the service's set-up: the preview's
// platform, organization and service are its own.
class PreviewReporter : public reporting::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void organization(const api::OrganizationInfo&) override {}
    void usingService(std::string_view, std::string_view) override {}
    void serviceConfigUpdated(bool) override {}
    void serviceCreated(std::string_view, const api::OrganizationInfo&, std::string_view,
                        bool) override {}
};

class Session {
public:
    Session(LocalPlatform& platform, const project::Project& project, reporting::Display display)
        : m_platform(platform),
          m_display(display),
          m_client(platform.apiUrl()),
          m_folder(project.root),
          m_places(watchedPlaces(project)),
          m_slug(project.config.Slug) {}

    std::string readerUrl() const {
        return fmt::format("{}/docs/{}/", m_platform.baseUrl(), escapePathElement(m_slug));
    }

    // Publish the project as it is now. A failure is shown in the terminal
    // and on the reader's pages; only an interrupt ends the session.
    Status publish(bool first) {
        if (!m_display.quiet) console::PrintHeader("Publishing to the preview");
        auto published = publishProject();
        if (util::InterruptRequested()) return Fail("interrupted");
        if (!published) {
            const std::string text = published.error().isUserError() ? published.error().message()
                                                                     : published.error().text();
            console::PrintError(fmt::format("Preview not updated: {}", text));
            noticeOrWarn(fmt::format(
                "The last publish failed; these pages may not show your latest changes.\n\n{}",
                text));
            return {};
        }
        noticeOrWarn("");
        if (!first) console::PrintSuccess(fmt::format("Preview updated: {}", readerUrl()));
        return {};
    }

    // Look at the project until it changes and then stays unchanged for a
    // moment; return its stamps as they were before the publish that
    // follows, so that changes made meanwhile are seen by the next look.
    Result<ProjectStamps> waitForChange(const ProjectStamps& known) {
        for (;;) {
            if (!util::SleepUnlessInterrupted(kLookInterval)) return Fail("interrupted");
            // Without its server a preview has nothing left to show.
            VELTO_TRY_STATUS(m_platform.checkRunning());
            ProjectStamps now = TakeStamps(m_places);
            if (now == known) continue;
            for (;;) {
                if (!util::SleepUnlessInterrupted(kQuietTime)) return Fail("interrupted");
                ProjectStamps again = TakeStamps(m_places);
                if (again == now) return now;
                now = std::move(again);
            }
        }
    }

    ProjectStamps stamps() const { return TakeStamps(m_places); }

private:
    LocalPlatform& m_platform;
    reporting::Display m_display;
    api::Client m_client;
    // The project's folder, read again for every publish.
    fs::path m_folder;
    std::vector<fs::path> m_places;
    std::string m_slug;

    void noticeOrWarn(std::string_view text) {
        if (auto set = m_platform.setNotice(text); !set)
            console::PrintWarning(
                fmt::format("Could not show the notice in the preview: {}", set.error().text()));
    }

    // What to watch follows the project file, even when publishing fails.
    Status followProject(const project::Project& opened) {
        m_places = watchedPlaces(opened);
        const std::string previousSlug = std::exchange(m_slug, opened.config.Slug);
        if (previousSlug != m_slug && !m_display.quiet)
            console::PrintInfo(
                fmt::format("The slug changed: the preview is now at {}", readerUrl()));
        return publish::checkConfiguredFiles(opened);
    }

    // The steps of docs publish with the preview's own token, no prompt (the
    // service is created when missing) and the lock taken over if a stopped
    // run left it: nobody else writes to this server.
    Status publishProject() {
        publish::ServiceWorkflow workflow{
            .wording = {
                .projectFailed = [](Error cause) { return cause; },
                .noToken = [](const config::Config&) { return Error("no token"); },
                .tokenRefused =
                    [](std::string_view) {
                        return Error("the preview's velto-platform refused its token");
                    },
                .checkProject =
                    [this](const project::Project& opened) { return followProject(opened); },
                .ownToken = m_platform.token(),
            },
            .whenMissing = publish::WhenMissing::Create,
            .flattenCreateFailure = false,
        };
        // Nobody plans against the preview: every write is sent.
        const auto sending = publish::NewSendingWriter(m_client);
        publish::ServiceWriter& writer = *sending;
        PreviewReporter shown(m_display);
        VELTO_TRY(prepared, publish::prepareService(m_client, writer, m_folder, workflow, shown));
        const publish::PublishSettings settings =
            publish::publishSettings(prepared.account.project, {.forceLock = true});
        const std::string& token = prepared.account.token;
        const std::string& serviceID = prepared.serviceID;
        publish::ServiceTarget target{m_client, writer, token, serviceID};
        if (auto published = publish::uploadDocumentation(target, settings, shown); !published)
            return Fail(Error::Flatten("error uploading documentation", published.error()));
        return {};
    }
};

}  // namespace

Status RunPreview(const PreviewSettings& settings) {
    // A project that cannot be read stops the preview before anything starts.
    VELTO_TRY(project, project::openProject(settings.folder));
    VELTO_TRY_STATUS(publish::checkConfiguredFiles(project));
    VELTO_TRY(program, FindPlatformProgram());
    VELTO_TRY(platform, LocalPlatform::Start(program, settings.port));
    const bool quiet = settings.display.quiet;
    if (!quiet)
        console::PrintInfo(
            fmt::format("velto-platform is serving a temporary copy at {}", platform.baseUrl()));

    Session session(platform, project, settings.display);
    ProjectStamps known = session.stamps();
    VELTO_TRY_STATUS(session.publish(true));
    console::PrintSuccess(fmt::format("Reader view: {}", session.readerUrl()));
    if (settings.open)
        if (auto opened = util::OpenUrl(session.readerUrl(), config::kSecretVariables); !opened)
            console::PrintWarning(
                fmt::format("Could not open the browser: {}", opened.error().text()));
    if (!quiet) console::PrintInfo("Watching for changes; press Ctrl-C to stop.");
    for (;;) {
        VELTO_TRY(changed, session.waitForChange(known));
        known = std::move(changed);
        VELTO_TRY_STATUS(session.publish(false));
    }
}

}  // namespace velto::preview
