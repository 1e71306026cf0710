#include "config/environment.hpp"

#include <cstdlib>

namespace velto::config {

std::optional<std::string> EnvironmentToken() {
    const char* value = std::getenv(kTokenVariable);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace velto::config
