#pragma once

// The command groups of velto, each declared in its own file, and the
// handlers that do a command's work. Each command owns an options object
// (cmd/options.hpp) that its flags are bound to; its handler is handed that
// object, the command's positional words and, when it works on a project,
// the folder it works in.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/options.hpp"
#include "cmd/unattended.hpp"
#include "errors/errors.hpp"
#include "publish/service_target.hpp"
#include "util/path_text.hpp"

namespace velto::cmd {

// velto version
std::unique_ptr<cli::Command> NewVersionCommand();
// velto auth with login, list, switch, logout
std::unique_ptr<cli::Command> NewAuthCommand();
// velto docs with init, publish, check and preview, working in `where`
std::unique_ptr<cli::Command> NewDocsCommand(const WorkingFolder& where);
// velto spec with publish and delete, working in `where`
std::unique_ptr<cli::Command> NewSpecCommand(const WorkingFolder& where);

// The commands with flags, each bound to `options` (a fresh object when
// none is given), which a test may keep to see what the flags set.
std::unique_ptr<cli::Command> NewDocsInitCommand(const WorkingFolder& where,
                                                 std::shared_ptr<DocsInitOptions> options = {});
std::unique_ptr<cli::Command> NewDocsPublishCommand(const WorkingFolder& where,
                                                    std::shared_ptr<PublishOptions> options = {});
std::unique_ptr<cli::Command> NewDocsCheckCommand(const WorkingFolder& where,
                                                  std::shared_ptr<DocsCheckOptions> options = {});
std::unique_ptr<cli::Command> NewDocsPreviewCommand(const WorkingFolder& where,
                                                    std::shared_ptr<PreviewOptions> options = {});
std::unique_ptr<cli::Command> NewSpecPublishCommand(const WorkingFolder& where,
                                                    std::shared_ptr<SpecOptions> options = {});
std::unique_ptr<cli::Command> NewSpecDeleteCommand(const WorkingFolder& where,
                                                   std::shared_ptr<SpecOptions> options = {});
std::unique_ptr<cli::Command> NewSpecDiffCommand(const WorkingFolder& where,
                                                 std::shared_ptr<SpecDiffOptions> options = {});

// Handlers: the command's options, its positional words and the folder it
// works in; the commands that change a service also fill in their report.
Status runAuthLogin(const AuthOptions& options, const std::vector<std::string>& args);
Status runAuthList(const AuthOptions& options, const std::vector<std::string>& args);
Status runAuthSwitch(const AuthOptions& options, const std::vector<std::string>& args);
Status runAuthLogout(const AuthOptions& options, const std::vector<std::string>& args);
Status runDocsInit(const DocsInitOptions& options, const WorkingFolder& where);
Status runDocsPublish(const PublishOptions& options, const WorkingFolder& where,
                      CommandReport& report);
Status runDocsCheck(const DocsCheckOptions& options, const WorkingFolder& where);
Status runDocsPreview(const PreviewOptions& options, const WorkingFolder& where);
// Run the check for docs publish --check on the project in `folder`: print
// what it finds and fail when it finds an error, so that nothing is
// published.
Status checkBeforePublish(const std::filesystem::path& folder);
Status runSpecPublish(const SpecOptions& options, const WorkingFolder& where,
                      const std::vector<std::string>& args, CommandReport& report);
Status runSpecDelete(const SpecOptions& options, const WorkingFolder& where, CommandReport& report);
// spec diff: the exit status of a run that succeeded (0, or kExitChanges
// with --exit-code when something changed).
Result<int> runSpecDiff(const SpecDiffOptions& options, const WorkingFolder& where,
                        const std::vector<std::string>& args);

// Before a publish takes the lock: compare `localFile` with the service's
// published specification, show the breaking changes and the summary, and
// fail with "the API spec has N breaking changes against the published
// one; nothing was published (...)" unless `allowBreaking`. Only reads, so
// a dry run does the same and fails the same way. A service with no
// specification, or one that cannot be read, is no reason to refuse.
struct GateLines {
    std::function<void(std::string_view)> info;
    std::function<void(std::string_view)> warning;
};
Status RefuseBreakingApiSpec(const api::Client& client, const publish::ServiceTarget& target,
                             const util::PathInput& localFile, bool allowBreaking,
                             const GateLines& show);

// A handler that prints the command's own help and succeeds.
cli::Handler PrintHelpHandler();

}  // namespace velto::cmd
