#include "version/version.hpp"

namespace velto::version {

std::string Version = "dev";
std::string Commit = "unknown";
std::string BuildDate = "unknown";

std::string GetFullVersion() {
    if (Version == "dev") return "velto development version";
    return "velto version " + Version;
}

}  // namespace velto::version
