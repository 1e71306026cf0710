#pragma once

// The process-wide settings the command-line flags write. Declaring the
// command tree puts each flag's default here; the parser overwrites what the
// user gives; handlers read them directly.

#include <string>
#include <vector>

#include "project/settings.hpp"

namespace velto::cmd {

// velto
struct RootFlags {
    bool version = false;
};

// velto docs init. Empty docsFolder / readmePath mean "not given"; the
// handler applies the defaults.
struct DocsInitFlags {
    std::string name;
    std::string slug;
    std::string description;
    std::vector<std::string> tags;
    std::string docsFolder;
    std::string readmePath;
    // A new project lists the default asset extensions unless told otherwise.
    std::vector<std::string> assetExtensions = project::kDefaultAssetExtensions;
    bool noPrompt = false;
};

// What the commands that change a service offer for unattended runs.
// Empty texts mean "not given": retries then come from VELTO_RETRIES (else
// none), and a lock held by someone else fails at once.
struct UnattendedFlags {
    bool dryRun = false;
    bool exitCode = false;
    bool json = false;
    std::string retries;
    std::string waitLock;
};

// velto docs publish
struct PublishFlags {
    bool yes = false;
    bool forceLock = false;
    bool forceUpload = false;
    bool check = false;
    bool noCache = false;
    UnattendedFlags unattended;
};

// velto docs check
struct DocsCheckFlags {
    bool json = false;
    bool strict = false;
};

// velto docs preview. An empty port means "any free port".
struct PreviewFlags {
    std::string port;
    bool open = false;
};

// velto spec publish and velto spec delete share these: one command runs per process.
struct SpecFlags {
    bool yes = false;
    bool forceLock = false;
    UnattendedFlags unattended;
};

// velto auth login, list and logout share these: one command runs per process.
struct AuthFlags {
    bool yes = false;        // login, logout
    bool withToken = false;  // login
    bool json = false;       // list
};

extern RootFlags rootFlags;
extern DocsInitFlags docsInitFlags;
extern PublishFlags publishFlags;
extern DocsCheckFlags docsCheckFlags;
extern PreviewFlags previewFlags;
extern SpecFlags specFlags;
extern AuthFlags authFlags;

}  // namespace velto::cmd
