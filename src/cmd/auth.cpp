#include "cmd/commands.hpp"

namespace velto::cmd {

// The token commands; each handler is replaced by the token module's command.
Status runAuthLogin(const std::vector<std::string>&) {
    return Fail("velto auth login is not available yet");
}

Status runAuthList(const std::vector<std::string>&) {
    return Fail("velto auth list is not available yet");
}

Status runAuthSwitch(const std::vector<std::string>&) {
    return Fail("velto auth switch is not available yet");
}

Status runAuthLogout(const std::vector<std::string>&) {
    return Fail("velto auth logout is not available yet");
}

namespace {

std::unique_ptr<cli::Command> leaf(const char* use, const char* shortText, const char* longText,
                                   Status (*run)(const std::vector<std::string>&)) {
    auto cmd = std::make_unique<cli::Command>(use, shortText, longText);
    cmd->setHandler(WordsHandler(run));
    return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewAuthCommand() {
    // No handler: the parser prints the group's help.
    auto auth = std::make_unique<cli::Command>(
        "auth", "Manage VeltoDocs authentication",
        "Manage authentication tokens for VeltoDocs, including login, listing tokens, switching "
        "between tokens, and logging out.");
    auth->addCommand(leaf("login [token] [name]", "Log in to VeltoDocs with an API token",
                          "Log in to VeltoDocs with an API token. \n"
                          "If no token is provided, you will be prompted to enter one.\n"
                          "If no name is provided, you will be prompted to name this token.",
                          runAuthLogin));
    auth->addCommand(leaf("list", "List all stored API tokens",
                          "List all API tokens stored in your local configuration along with "
                          "their associated organizations. The currently active token will be "
                          "marked.",
                          runAuthList));
    auth->addCommand(leaf("switch [name]", "Switch to a different API token",
                          "Switch to a different API token by name. \n"
                          "If no name is provided, you will be prompted to select a token from a "
                          "list.",
                          runAuthSwitch));
    auth->addCommand(leaf("logout [name]", "Log out and remove an API token",
                          "Log out and remove an API token by name. This will remove it from "
                          "your local configuration.\n"
                          "Note: This only removes the token locally and does not revoke it on "
                          "the server.\n"
                          "If no name is provided, you will be prompted to select a token to "
                          "remove.",
                          runAuthLogout));
    return auth;
}

}  // namespace velto::cmd
