/*
 * Names the package, or the build folder, that puts the program where FindPlatformProgram looks.
 */
#include "preview/local_platform.hpp"

namespace velto::preview {

std::string PlatformInstallSuggestion() {
    return "Install the velto-platform package (apt-get install velto-platform), or build it "
           "(cmake --build --preset release) and put build/release/platform on PATH";
}

}  // namespace velto::preview
