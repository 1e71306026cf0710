#pragma once

// A token given through the environment, as CI systems hand out secrets: it
// stands in for the stored current token, and the store is then neither read
// nor written by the commands that talk to the platform.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velto::config {

// The variable that holds it, for messages.
inline constexpr const char* kTokenVariable = "VELTO_TOKEN";

// Every variable velto reads a secret from. Programs velto starts get the
// environment without them: a child (and a browser that an opener starts)
// has no use for the user's token, and may keep or report its environment.
inline constexpr std::array<std::string_view, 1> kSecretVariables{kTokenVariable};

// The token in VELTO_TOKEN, or none when it is unset or empty.
std::optional<std::string> EnvironmentToken();

}  // namespace velto::config
