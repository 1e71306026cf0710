#pragma once

// A token given through the environment, as CI systems hand out secrets: it
// stands in for the stored current token, and the store is then neither read
// nor written by the commands that talk to the platform.

#include <optional>
#include <string>

namespace velto::config {

// The variable that holds it, for messages.
inline constexpr const char* kTokenVariable = "VELTO_TOKEN";

// The token in VELTO_TOKEN, or none when it is unset or empty.
std::optional<std::string> EnvironmentToken();

}  // namespace velto::config
