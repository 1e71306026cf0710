#include "config/environment.hpp"

#include <cstdlib>

namespace velto::config {

std::optional<std::string> EnvironmentToken() {
    // Named here as written, so that the manual's check of the variables
    // read finds it.
    const char* value = std::getenv("VELTO_TOKEN");
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace velto::config
