#pragma once

// Every manual page of velto and velto-platform. The command pages come
// from velto's command tree; what the tree cannot say (the environment the
// programs read, the files they use, their exit statuses) is declared here,
// next to the tests that hold it to the code.

#include <string>
#include <vector>

#include "cli/manual.hpp"

namespace velto::manual {

// An environment variable a program reads, and who reads it: the program's
// own code, or a library it uses (the C++ library, libcurl).
struct EnvironmentVariable {
    std::vector<std::string> names;  // one variable, or a family read alike
    std::string text;
    std::string readBy;  // empty: the program's own code
};

// What velto and velto-platform read from the environment.
std::vector<EnvironmentVariable> VeltoEnvironment();
std::vector<EnvironmentVariable> PlatformEnvironment();

// velto.1 and one page per command (velto-docs-publish.1, ...).
std::vector<cli::ManPage> VeltoPages();
// velto-platform.1.
cli::ManPage PlatformPage();
// velto.yaml.5, every key of the project file.
cli::ManPage ProjectFilePage();
// The README's table of the same keys.
std::string ProjectFileMarkdown();
// Both of the above.
std::vector<cli::ManPage> AllPages();

// The footer of every page: "velto 0.3.0".
std::string Footer();

}  // namespace velto::manual
