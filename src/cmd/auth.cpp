/*
 * Builds the auth command group and the handlers behind its login, list, switch and logout
 * commands. Each subcommand gets its own options object, shared between the flags that write to it
 * and the handler that reads it after parsing. The handlers turn positional words and options into
 * calls on the auth functions, which do the actual work. Listing as JSON is the exception: it
 * loads the store here and writes its own document, and refused arguments get a JSON document of
 * similar shape.
 */
#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/store.hpp"
#include "cmd/commands.hpp"
#include "cmd/options.hpp"
#include "cmd/unattended.hpp"
#include "config/config.hpp"
#include "config/environment.hpp"
#include "console/console.hpp"
#include "product/token.hpp"
#include "util/prompt.hpp"

namespace velto::cmd {
namespace {

// The positional word at i, empty when absent.
std::string word(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? args[i] : std::string();
}

// The tokens as a JSON document: never the token texts themselves.
nlohmann::ordered_json tokensJson(const Result<config::Config>& store, bool fromEnvironment) {
    using nlohmann::ordered_json;
    // The ordered type keeps the keys in the order they are inserted here.
    ordered_json j = ordered_json::object();
    j["command"] = "auth list";
    j["ok"] = store.has_value();
    j["environmentToken"] = fromEnvironment;
    // When the store cannot be loaded, the document ends with the error and has no "current" or
    // "tokens" key, so readers should look at "ok" first.
    if (!store) {
        j["error"] = {{"message", fmt::format("failed to load config: {}", store.error().text())},
                      {"step", "credentials"}};
        return j;
    }
    // While the environment supplies the token, no stored one is marked active, yet "current"
    // still names the stored choice.
    const config::Token* active = fromEnvironment ? nullptr : store->current();
    j["current"] = store->Current.empty() ? ordered_json(nullptr) : ordered_json(store->Current);
    ordered_json tokens = ordered_json::array();
    // The entry in effect is found by comparing addresses, so t must stay a reference; a copy
    // would never equal the pointer.
    for (const auto& t : store->Tokens)
        tokens.push_back({{"name", t.Name},
                          {"organization", t.Organization},
                          {"organizationId", t.OrganizationID},
                          {"created", util::FormatRFC3339(t.Created)},
                          {"active", &t == active}});
    j["tokens"] = std::move(tokens);
    return j;
}

}  // namespace

// The token commands take their token and name from the positional words;
// with --with-token the first word is the name.
Status runAuthLogin(const AuthOptions& options, const std::vector<std::string>& args) {
    // With --yes the policy is built from true, and it is handed on to Login, which receives it in
    // both forms of the command.
    const auto policy = util::PromptPolicy::ForThisProcess(options.yes);
    if (options.withToken) {
        if (args.size() > 1)
            return Fail("with --with-token the token comes from standard input: give only a name");
        // A token given where the name goes would be stored, and shown, as
        // the name.
        if (word(args, 0).starts_with(product::kTokenPrefix))
            return Fail(
                "the name looks like a token: with --with-token the token comes from "
                "standard input");
        // The token argument stays empty and the last argument is set instead; the single word, if
        // given, is the name.
        return auth::Login(policy, "", word(args, 0), true);
    }
    // Without --with-token the order is token, then name. Missing words arrive as empty strings,
    // so "login abc" passes "abc" and an empty name.
    return auth::Login(policy, word(args, 0), word(args, 1));
}

Status runAuthList(const AuthOptions& options, const std::vector<std::string>&) {
    if (!options.json) return auth::ListTokens();
    // The environment is checked separately from the store, so the document reports it even when
    // loading fails.
    const bool fromEnvironment = config::EnvironmentToken().has_value();
    auto store = config::Load();
    // The document is written before the failure is returned, so a reader of the JSON gets the
    // error there and the command still fails.
    WriteJson(tokensJson(store, fromEnvironment));
    if (!store) return Fail(Error::Wrap("failed to load config", store.error()));
    return {};
}

Status runAuthSwitch(const AuthOptions&, const std::vector<std::string>& args) {
    // This command has no --yes flag, so the policy is always built from false.
    return auth::SwitchToken(util::PromptPolicy::ForThisProcess(false), word(args, 0));
}

Status runAuthLogout(const AuthOptions& options, const std::vector<std::string>& args) {
    return auth::LogoutToken(util::PromptPolicy::ForThisProcess(options.yes), word(args, 0));
}

namespace {

using AuthRun = Status (*)(const AuthOptions&, const std::vector<std::string>&);

// A token command with its own options object, which its flags are bound to
// and its handler is handed.
std::unique_ptr<cli::Command> leaf(const char* use, const char* shortText, const char* longText,
                                   AuthRun run, std::shared_ptr<AuthOptions>& options) {
    auto cmd = std::make_unique<cli::Command>(use, shortText, longText);
    // The object has to exist before the handler is made, because the lambda copies the shared
    // pointer at that moment. The caller receives the same object through the reference and binds
    // its flags to it.
    options = std::make_shared<AuthOptions>();
    // The handler's copy of the pointer keeps the options alive after NewAuthCommand returns,
    // which the flags' raw pointers depend on.
    cmd->setHandler([options, run](const cli::Invocation& inv) { return run(*options, inv.args); });
    return cmd;
}

// The flag keeps a pointer into options, so pass the object owned by the command's handler, not a
// temporary.
cli::Flag yesFlag(AuthOptions& options, const char* help) {
    return cli::BoolFlag("yes", 'y', &options.yes, false, help);
}

// The names of the stored tokens, for completion: never the tokens
// themselves, and nothing when the store cannot be read.
std::vector<std::string> storedTokenNames() {
    std::vector<std::string> names;
    // A load failure is swallowed, since completion has no use for an error message.
    if (auto store = config::Load())
        for (const auto& token : store->Tokens) names.push_back(token.Name);
    return names;
}

}  // namespace

std::unique_ptr<cli::Command> NewAuthCommand() {
    // No handler: the parser prints the group's help.
    auto auth = std::make_unique<cli::Command>(
        "auth", "Manage VeltoDocs authentication",
        "Manage authentication tokens for VeltoDocs, including login, listing tokens, switching "
        "between tokens, and logging out.");
    // These are empty until leaf fills them, so each may be dereferenced only after its command
    // has been created.
    std::shared_ptr<AuthOptions> loginOptions, listOptions, switchOptions, logoutOptions;
    auto& login = auth->addCommand(
        leaf("login [token] [name]", "Log in to VeltoDocs with an API token",
             "Log in to VeltoDocs with an API token. \n"
             "If no token is provided, you will be prompted to enter one.\n"
             "If no name is provided, you will be prompted to name this token.\n"
             "With --with-token the token is read from standard input (one line, never "
             "echoed), so that scripts need not put it on the command line.",
             runAuthLogin, loginOptions));
    login.addFlag(yesFlag(*loginOptions, "Overwrite a token of the same name without asking"));
    login.addFlag(cli::BoolFlag("with-token", '\0', &loginOptions->withToken, false,
                                "Read the token from standard input"));
    auto& list =
        auth->addCommand(leaf("list", "List all stored API tokens",
                              "List all API tokens stored in your local configuration along with "
                              "their associated organizations. The currently active token will be "
                              "marked.\n"
                              "While VELTO_TOKEN is set, the token it holds is in effect instead.",
                              runAuthList, listOptions));
    list.addFlag(cli::BoolFlag("json", '\0', &listOptions->json, false,
                               "Print the tokens as JSON (never the token texts)"));
    // Covers arguments refused before the handler runs, where runAuthList cannot write its
    // document. The step is "arguments" here and "credentials" for a store that fails to load,
    // which tells the two apart.
    list.setWordsRefused([](const std::vector<std::string>& words, const Error& error) {
        // The raw words are asked rather than listOptions, since parsing did not complete.
        if (!JsonAsked(words)) return;
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["command"] = "auth list";
        j["ok"] = false;
        j["environmentToken"] = config::EnvironmentToken().has_value();
        j["error"] = {{"message", error.text()}, {"step", "arguments"}};
        WriteJson(j);
    });
    auto& switchTo = auth->addCommand(
        leaf("switch [name]", "Switch to a different API token",
             "Switch to a different API token by name. \n"
             "If no name is provided, you will be prompted to select a token from a "
             "list.",
             runAuthSwitch, switchOptions));
    // Names are read from the store when completion asks for them, not while the command tree is
    // built.
    switchTo.setArgsCompletion(storedTokenNames);
    auto& logout =
        auth->addCommand(leaf("logout [name]", "Log out and remove an API token",
                              "Log out and remove an API token by name. This will remove it from "
                              "your local configuration.\n"
                              "Note: This only removes the token locally and does not revoke it on "
                              "the server.\n"
                              "If no name is provided, you will be prompted to select a token to "
                              "remove.",
                              runAuthLogout, logoutOptions));
    logout.setArgsCompletion(storedTokenNames);
    logout.addFlag(yesFlag(*logoutOptions, "Remove the token without asking"));
    return auth;
}

}  // namespace velto::cmd
