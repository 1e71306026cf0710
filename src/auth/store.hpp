#pragma once

// The changes the token commands make to the credential store, kept free of
// prompts, output and files so that their rules can be checked directly.
// Entries are identified by name, exactly; the first of equal names wins.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "config/config.hpp"
#include "errors/errors.hpp"
#include "util/time.hpp"

namespace velto::auth {

// Fail with InvalidTokenError unless the token has the prefix and at least
// the minimum length; no request is needed to refuse it.
Status CheckTokenForm(std::string_view token);

// Store the token under the name and make it current. The first entry of
// that name is overwritten in place (its organization kept when none is
// given); otherwise a new entry is appended ("Unknown" when no organization
// is given). Created and LastUsed become now. Return the stored entry.
const config::Token& ApplyLogin(config::Config& config, std::string_view name,
                                std::string_view token,
                                const std::optional<api::OrganizationInfo>& org,
                                const util::Time& now);

// Make the named entry current and set LastUsed to now; fail with
// "token '<name>' not found" when no entry has the name.
Status ApplySwitch(config::Config& config, std::string_view name, const util::Time& now);

// Remove the first entry of that name; when it was current, the first
// remaining entry (or none) becomes current. LastUsed is kept. Fails with
// "token '<name>' not found" when no entry has the name.
Status ApplyLogout(config::Config& config, std::string_view name);

// The names of all entries, in list order.
std::vector<std::string> TokenNames(const config::Config& config);

// One row per entry: name, organization (as the platform named it, its
// control characters escaped for the terminal), created date (in the offset
// it was stored with), and "Active" for the current entry (the first of its
// name).
std::vector<std::vector<std::string>> TokenRows(const config::Config& config);

// The "token '<name>' not found" error.
Error TokenNotFound(std::string_view name);

}  // namespace velto::auth
