#pragma once

// The command groups of velto, each declared in its own file, and the
// handlers that do a command's work. A handler gets the command's positional
// words; it reads its flags from cmd/flags.hpp.

#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/unattended.hpp"
#include "errors/errors.hpp"

namespace velto::cmd {

// velto version
std::unique_ptr<cli::Command> NewVersionCommand();
// velto auth with login, list, switch, logout
std::unique_ptr<cli::Command> NewAuthCommand();
// velto docs with init and publish
std::unique_ptr<cli::Command> NewDocsCommand();
// velto docs publish (added to docs by NewDocsCommand)
std::unique_ptr<cli::Command> NewDocsPublishCommand();
// velto docs check (added to docs by NewDocsCommand)
std::unique_ptr<cli::Command> NewDocsCheckCommand();
// velto docs preview (added to docs by NewDocsCommand)
std::unique_ptr<cli::Command> NewDocsPreviewCommand();
// velto spec with publish and delete
std::unique_ptr<cli::Command> NewSpecCommand();

// Handlers: args are the command's positional words; the commands that
// change a service also fill in their report.
Status runAuthLogin(const std::vector<std::string>& args);
Status runAuthList(const std::vector<std::string>& args);
Status runAuthSwitch(const std::vector<std::string>& args);
Status runAuthLogout(const std::vector<std::string>& args);
Status runDocsInit(const std::vector<std::string>& args);
Status runDocsPublish(const std::vector<std::string>& args, CommandReport& report);
Status runDocsCheck(const std::vector<std::string>& args);
Status runDocsPreview(const std::vector<std::string>& args);
// Run the check for docs publish --check: print what it finds and fail when
// it finds an error, so that nothing is published.
Status checkBeforePublish();
Status runSpecPublish(const std::vector<std::string>& args, CommandReport& report);
Status runSpecDelete(const std::vector<std::string>& args, CommandReport& report);

// Adapt a handler of positional words to the parser's handler type.
cli::Handler WordsHandler(Status (*run)(const std::vector<std::string>&));
// A handler that prints the command's own help and succeeds.
cli::Handler PrintHelpHandler();

}  // namespace velto::cmd
