#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/store.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "util/prompt.hpp"

namespace velto::auth {
namespace {

Result<config::Config> loadStore() {
    auto config = config::Load();
    if (!config) return Fail(Error::Wrap("failed to load config", config.error()));
    return config;
}

Status saveStore(const config::Config& config) {
    if (auto saved = config::Save(config); !saved)
        return Fail(Error::Wrap("failed to save config", saved.error()));
    return {};
}

// The given name, or the one the user picks from the stored names.
Result<std::string> chooseName(std::string_view name, const config::Config& config,
                               std::string_view prompt) {
    if (!name.empty()) return std::string(name);
    auto chosen = util::SelectFromList(prompt, TokenNames(config));
    if (!chosen) return Fail(Error::Wrap("failed to select token", chosen.error()));
    return chosen;
}

}  // namespace

Status ListTokens() {
    VELTO_TRY(config, loadStore());
    if (config.Tokens.empty()) {
        console::PrintInfo("No tokens found. Add one with 'velto auth login'");
        return {};
    }
    console::PrintHeader("Available API Tokens");
    console::PrintTable({"Name", "Organization", "Created", "Status"}, TokenRows(config));
    return {};
}

Status SwitchToken(std::string_view nameArg) {
    VELTO_TRY(config, loadStore());
    if (config.Tokens.empty()) return Fail(errors::NoTokenError());
    VELTO_TRY(name, chooseName(nameArg, config, "Select token to switch to:"));
    VELTO_TRY_STATUS(ApplySwitch(config, name, util::Now()));
    VELTO_TRY_STATUS(saveStore(config));
    console::PrintSuccess(fmt::format("Switched to token: {}", name));
    return {};
}

Status LogoutToken(std::string_view nameArg) {
    VELTO_TRY(config, loadStore());
    if (config.Tokens.empty()) return Fail("no tokens found");
    VELTO_TRY(name, chooseName(nameArg, config, "Select token to remove:"));
    if (!config.find(name)) return Fail(TokenNotFound(name));

    auto yes = util::ConfirmPrompt(
        fmt::format("Are you sure you want to remove token '{}' from this device?", name));
    if (!yes) return Fail(Error::Wrap("failed to get confirmation", yes.error()));
    if (!*yes) {
        console::PrintInfo("Token removal cancelled");
        return {};
    }
    VELTO_TRY_STATUS(ApplyLogout(config, name));
    VELTO_TRY_STATUS(saveStore(config));
    console::PrintSuccess(fmt::format("Token '{}' has been removed from this device", name));
    console::PrintInfo(
        "Note: The token is still valid on the server. To fully revoke it, visit your VeltoDocs "
        "settings.");
    return {};
}

}  // namespace velto::auth
