#include <fmt/format.h>

#include <string>

#include "api/client.hpp"
#include "auth/auth.hpp"
#include "auth/store.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "console/escape.hpp"
#include "product/user_errors.hpp"
#include "util/prompt.hpp"

namespace velto::auth {
namespace {

Result<std::string> askToken(const util::PromptPolicy& policy, std::string_view token,
                             bool fromStdin) {
    if (fromStdin) {
        // A script pipes the token in, so that it shows in no process list.
        if (!token.empty())
            return Fail(
                "a token argument and --with-token were both given; pass the token on "
                "standard input only");
        auto piped = util::ReadSecretLine(policy);
        if (!piped) return Fail(Error::Wrap("failed to read token", piped.error()));
        return piped;
    }
    if (!token.empty()) return std::string(token);
    auto typed =
        util::PromptPassword(policy, "Paste your VeltoDocs API token (input will be hidden):");
    if (!typed) return Fail(Error::Wrap("failed to read token", typed.error()));
    return typed;
}

Result<std::string> askName(const util::PromptPolicy& policy, std::string_view name) {
    if (!name.empty()) return std::string(name);
    auto typed = util::Prompt(policy, "Name this token (e.g., 'Work Laptop'):");
    if (!typed) return Fail(Error::Wrap("failed to read token name", typed.error()));
    if (typed->empty()) return Fail("token name cannot be empty");
    return typed;
}

// Ask before replacing an entry of the same name; a no cancels the login.
Status confirmOverwrite(const util::PromptPolicy& policy, std::string_view name) {
    auto yes = util::ConfirmPrompt(
        policy, fmt::format("A token named '{}' already exists. Overwrite?", name));
    if (!yes) return Fail(Error::Wrap("failed to get confirmation", yes.error()));
    if (!*yes) return Fail("login cancelled");
    return {};
}

}  // namespace

Status Login(const util::PromptPolicy& policy, std::string_view tokenArg, std::string_view nameArg,
             bool tokenFromStdin) {
    VELTO_TRY(token, askToken(policy, tokenArg, tokenFromStdin));
    // The local form is checked before anything else is asked or sent.
    VELTO_TRY_STATUS(CheckTokenForm(token));
    VELTO_TRY(name, askName(policy, nameArg));

    auto validation = api::NewClient().ValidateToken(token);
    if (!validation)
        return Fail(api::WrapValidationError("failed to validate token", validation.error()));
    if (!validation->valid) return Fail(product::InvalidTokenError(token));

    // The store is read, changed and written under its lock, so that logins
    // running at once keep each other's entries.
    bool overwrite = false;
    std::string organization;
    VELTO_TRY_STATUS(config::Update(
        [&](config::Config& config) -> Status {
            overwrite = config.find(name) != nullptr;
            if (overwrite) VELTO_TRY_STATUS(confirmOverwrite(policy, name));
            organization =
                ApplyLogin(config, name, token, validation->org, util::Now()).Organization;
            return {};
        },
        config::WhenMissing::Create));

    // The organization's name comes from the platform: shown escaped.
    organization = console::EscapeControls(organization);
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
