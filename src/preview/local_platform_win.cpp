/*
 * Names the two places FindPlatformProgram searches, with no package to install.
 */
#include "preview/local_platform.hpp"

namespace velto::preview {

std::string PlatformInstallSuggestion() {
    return "Put velto-platform.exe in the folder that holds velto.exe, or its folder on PATH";
}

}  // namespace velto::preview
