#include <fmt/format.h>

#include <string>

#include "api/client.hpp"
#include "auth/auth.hpp"
#include "auth/store.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "util/prompt.hpp"

namespace velto::auth {
namespace {

Result<std::string> askToken(std::string_view token) {
    if (!token.empty()) return std::string(token);
    auto typed = util::PromptPassword("Paste your VeltoDocs API token (input will be hidden):");
    if (!typed) return Fail(Error::Wrap("failed to read token", typed.error()));
    return typed;
}

Result<std::string> askName(std::string_view name) {
    if (!name.empty()) return std::string(name);
    auto typed = util::Prompt("Name this token (e.g., 'Work Laptop'):");
    if (!typed) return Fail(Error::Wrap("failed to read token name", typed.error()));
    if (typed->empty()) return Fail("token name cannot be empty");
    return typed;
}

// Ask before replacing an entry of the same name; a no cancels the login.
Status confirmOverwrite(std::string_view name) {
    auto yes =
        util::ConfirmPrompt(fmt::format("A token named '{}' already exists. Overwrite?", name));
    if (!yes) return Fail(Error::Wrap("failed to get confirmation", yes.error()));
    if (!*yes) return Fail("login cancelled");
    return {};
}

}  // namespace

Status Login(std::string_view tokenArg, std::string_view nameArg) {
    VELTO_TRY(token, askToken(tokenArg));
    // The local form is checked before anything else is asked or sent.
    VELTO_TRY_STATUS(CheckTokenForm(token));
    VELTO_TRY(name, askName(nameArg));

    auto validation = api::NewClient().ValidateToken(token);
    if (!validation) return Fail(Error::Wrap("failed to validate token", validation.error()));
    if (!validation->valid) return Fail(errors::InvalidTokenError(token));

    auto config = config::Load();
    if (!config) return Fail(Error::Wrap("failed to load config", config.error()));
    const bool overwrite = config->find(name) != nullptr;
    if (overwrite) VELTO_TRY_STATUS(confirmOverwrite(name));

    const config::Token& entry = ApplyLogin(*config, name, token, validation->org, util::Now());
    const std::string organization = entry.Organization;
    if (auto saved = config::Save(*config); !saved)
        return Fail(Error::Wrap("failed to save config", saved.error()));

    if (overwrite) {
        console::PrintSuccess(
            fmt::format("Updated token '{}' for organization '{}'", name, organization));
        return {};
    }
    console::PrintSuccess("Successfully logged in to VeltoDocs!");
    console::PrintKeyValue("Organization", organization);
    console::PrintKeyValue("Token saved as", name);
    return {};
}

}  // namespace velto::auth
