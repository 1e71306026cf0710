/*
 * Edits and reads a Config in memory, leaving prompts, loading and saving to the caller. Switch
 * and logout look the entry up before they touch anything, so a name that is not found leaves the
 * config as it was. Config.Current holds a name rather than a position, which is why removing an
 * entry must also repair it.
 */
#include "auth/store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "console/escape.hpp"
#include "product/token.hpp"
#include "product/user_errors.hpp"

namespace velto::auth {

// Gives the same error as Login does when the platform rejects a token, so both refusals read
// alike.
Status CheckTokenForm(std::string_view token) {
    if (!product::IsWellFormedToken(token)) return Fail(product::InvalidTokenError(token));
    return {};
}

Error TokenNotFound(std::string_view name) {
    return Error(fmt::format("token '{}' not found", name));
}

const config::Token& ApplyLogin(config::Config& config, std::string_view name,
                                std::string_view token,
                                const std::optional<api::OrganizationInfo>& org,
                                const util::Time& now) {
    config::Token* entry = config.find(name);
    if (!entry) {
        config.Tokens.push_back({.Name = std::string(name),
                                 .Token = {},
                                 .Organization = "Unknown",
                                 .OrganizationID = {},
                                 .Created = {}});
        entry = &config.Tokens.back();
    }
    entry->Token = token;
    if (org) {
        entry->Organization = org->Name;
        entry->OrganizationID = org->ID;
    }
    entry->Created = now;
    config.Current = name;
    config.LastUsed = now;
    // Refers into config.Tokens, so adding or removing entries afterwards may leave it dangling.
    return *entry;
}

Status ApplySwitch(config::Config& config, std::string_view name, const util::Time& now) {
    if (!config.find(name)) return Fail(TokenNotFound(name));
    config.Current = name;
    config.LastUsed = now;
    return {};
}

Status ApplyLogout(config::Config& config, std::string_view name) {
    auto it = std::find_if(config.Tokens.begin(), config.Tokens.end(),
                           [&](const config::Token& t) { return t.Name == name; });
    if (it == config.Tokens.end()) return Fail(TokenNotFound(name));
    // Copy before erasing: name may refer into the entry being removed.
    std::string removed = it->Name;
    config.Tokens.erase(it);
    // Names are compared, not positions: with B, A, A stored and A current, removing A leaves B, A
    // and makes B current. Removing an entry that is not current leaves Current alone.
    if (removed == config.Current)
        config.Current = config.Tokens.empty() ? std::string() : config.Tokens.front().Name;
    return {};
}

std::vector<std::string> TokenNames(const config::Config& config) {
    std::vector<std::string> names;
    for (const auto& t : config.Tokens) names.push_back(t.Name);
    return names;
}

std::vector<std::vector<std::string>> TokenRows(const config::Config& config) {
    // Only the entry that commands actually use is marked: with duplicate
    // names (a hand-edited store) that is the first of them.
    const config::Token* active = config.current();
    std::vector<std::vector<std::string>> rows;
    // Taken by reference because the mark compares addresses; a copy would never equal active. The
    // mark stays in the last column, which ListTokens clears through row.back().
    for (const auto& t : config.Tokens)
        rows.push_back({t.Name, console::EscapeControls(t.Organization),
                        util::FormatDate(t.Created), &t == active ? "Active" : ""});
    return rows;
}

}  // namespace velto::auth
