/*
 * Runs the list, switch and logout commands, doing the prompting and printing here and leaving the
 * edits to the store functions. Switch and logout hand config::Update a callback that checks, asks
 * and then edits the Config it is given. An error from the callback is meant to end the command
 * before its success line, and the chosen name is kept outside the callback for that line.
 */
#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/store.hpp"
#include "config/config.hpp"
#include "config/environment.hpp"
#include "console/console.hpp"
#include "product/user_errors.hpp"
#include "util/prompt.hpp"

namespace velto::auth {
namespace {

// Serves listing alone; the commands that edit get their Config from config::Update instead.
Result<config::Config> loadStore() {
    auto config = config::Load();
    if (!config) return Fail(Error::Wrap("failed to load config", config.error()));
    return config;
}

// The given name, or the one the user picks from the stored names.
Result<std::string> chooseName(const util::PromptPolicy& policy, std::string_view name,
                               const config::Config& config, std::string_view prompt) {
    if (!name.empty()) return std::string(name);
    auto chosen = util::SelectFromList(policy, prompt, TokenNames(config));
    if (!chosen) return Fail(Error::Wrap("failed to select token", chosen.error()));
    return chosen;
}

}  // namespace

Status ListTokens() {
    VELTO_TRY(config, loadStore());
    const bool fromEnvironment = config::EnvironmentToken().has_value();
    if (fromEnvironment)
        console::PrintInfo(fmt::format(
            "The token in {} is in effect: commands use it instead of the stored tokens",
            config::kTokenVariable));
    // Tested after the environment notice, so with the variable set and an empty store both
    // messages appear.
    if (config.Tokens.empty()) {
        console::PrintInfo("No tokens found. Add one with 'velto auth login'");
        return {};
    }
    auto rows = TokenRows(config);
    // No stored token is active while the environment's is.
    if (fromEnvironment)
        for (auto& row : rows) row.back().clear();
    console::PrintHeader("Available API Tokens");
    console::PrintTable({"Name", "Organization", "Created", "Status"}, rows);
    return {};
}

Status SwitchToken(const util::PromptPolicy& policy, std::string_view nameArg) {
    std::string name;
    VELTO_TRY_STATUS(config::Update(
        [&](config::Config& config) -> Status {
            // Comes before chooseName so that the user is never asked to pick from an empty list.
            if (config.Tokens.empty()) return Fail(product::NoTokenError());
            // Choosing inside the callback offers names from the very Config that ApplySwitch then
            // edits.
            VELTO_TRY(chosen, chooseName(policy, nameArg, config, "Select token to switch to:"));
            name = std::move(chosen);
            return ApplySwitch(config, name, util::Now());
        },
        config::WhenMissing::Skip));
    console::PrintSuccess(fmt::format("Switched to token: {}", name));
    return {};
}

Status LogoutToken(const util::PromptPolicy& policy, std::string_view nameArg) {
    std::string name;
    // Tells a removal from a declined confirmation, since the callback returns success for both.
    bool removed = false;
    VELTO_TRY_STATUS(config::Update(
        [&](config::Config& config) -> Status {
            if (config.Tokens.empty()) return Fail("no tokens found");
            VELTO_TRY(chosen, chooseName(policy, nameArg, config, "Select token to remove:"));
            name = std::move(chosen);
            // ApplyLogout would refuse an unknown name too, but checking here fails a mistyped one
            // before the user is asked to confirm.
            if (!config.find(name)) return Fail(TokenNotFound(name));

            auto yes = util::ConfirmPrompt(
                policy,
                fmt::format("Are you sure you want to remove token '{}' from this device?", name));
            if (!yes) return Fail(Error::Wrap("failed to get confirmation", yes.error()));
            if (!*yes) return {};  // nothing changed, so nothing is saved
            // May be set ahead of ApplyLogout because it is read only once the update as a whole
            // has succeeded.
            removed = true;
            return ApplyLogout(config, name);
        },
        config::WhenMissing::Skip));
    if (!removed) {
        console::PrintInfo("Token removal cancelled");
        return {};
    }
    console::PrintSuccess(fmt::format("Token '{}' has been removed from this device", name));
    console::PrintInfo(
        "Note: The token is still valid on the server. To fully revoke it, visit your VeltoDocs "
        "settings.");
    return {};
}

}  // namespace velto::auth
