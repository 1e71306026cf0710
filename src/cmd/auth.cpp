#include "auth/auth.hpp"
#include "cmd/commands.hpp"

namespace velto::cmd {
namespace {

// The positional word at i, empty when absent.
std::string word(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? args[i] : std::string();
}

}  // namespace

// The token commands take their token and name from the positional words.
Status runAuthLogin(const std::vector<std::string>& args) {
    return auth::Login(word(args, 0), word(args, 1));
}

Status runAuthList(const std::vector<std::string>&) {
    return auth::ListTokens();
}

Status runAuthSwitch(const std::vector<std::string>& args) {
    return auth::SwitchToken(word(args, 0));
}

Status runAuthLogout(const std::vector<std::string>& args) {
    return auth::LogoutToken(word(args, 0));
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
