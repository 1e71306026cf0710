#pragma once

// Each command's flags as one value. A command owns its options object:
// declaring the command binds each flag to a member and puts the flag's
// default there, the parser overwrites what the user gives, and the handler
// receives the object. Nothing here is process-wide.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "errors/errors.hpp"

#include "project/settings.hpp"

namespace velto::cmd {

// velto
struct RootOptions {
    bool version = false;
};

// velto docs init. Empty docsFolder / readmePath mean "not given"; the
// handler applies the defaults.
struct DocsInitOptions {
    std::string name;
    std::string slug;
    std::string description;
    std::vector<std::string> tags;
    std::string docsFolder;
    std::string readmePath;
    std::string apiSpecPath;  // none unless given: no prompt asks for it
    // A new project lists the default asset extensions unless told otherwise.
    std::vector<std::string> assetExtensions = project::kDefaultAssetExtensions;
    bool noPrompt = false;
};

// What the commands that change a service offer for unattended runs.
// Empty texts mean "not given": retries then come from VELTO_RETRIES (else
// none), and a lock held by someone else fails at once.
struct UnattendedOptions {
    bool dryRun = false;
    bool exitCode = false;
    bool json = false;
    std::string retries;
    std::string waitLock;
};

// How much a run shows: --quiet (else VELTO_QUIET) and --progress (else
// VELTO_PROGRESS); an empty progress means "not given".
struct DisplayOptions {
    bool quiet = false;
    std::string progress;
};

// velto docs publish
struct PublishOptions {
    bool yes = false;
    bool forceLock = false;
    bool forceUpload = false;
    bool check = false;
    bool allowBreaking = false;  // with check: publish an OpenAPI change that breaks clients
    bool noCache = false;
    std::string maxDelete;  // empty: config.maxDelete, else no limit
    bool noOverwrite = false;
    bool requireNewer = false;
    UnattendedOptions unattended;
    DisplayOptions display;
};

// velto docs check
struct DocsCheckOptions {
    bool json = false;   // --json, the same as --format json
    std::string format;  // text (the default), json, github or sarif
    bool strict = false;
};

// velto docs preview. An empty port means "any free port".
struct PreviewOptions {
    std::string port;
    bool open = false;
    DisplayOptions display;
};

// velto spec publish and velto spec delete: the same flags, each its own object.
struct SpecOptions {
    bool yes = false;
    bool forceLock = false;
    // spec publish: compare with the published specification before the
    // lock, and refuse a breaking change unless it is allowed.
    bool failOnBreaking = false;
    bool allowBreaking = false;
    UnattendedOptions unattended;
    DisplayOptions display;  // --quiet alone: these commands count nothing
};

// velto spec diff. An empty failOn means "never fail on what is found".
struct SpecDiffOptions {
    std::string format = "text";
    std::string failOn;
    bool exitCode = false;
};

// velto auth login, list and logout: one struct, each command its own object.
struct AuthOptions {
    bool yes = false;        // login, logout
    bool withToken = false;  // login
    bool json = false;       // list
};

// The folder a command works in and takes as the project's: the process's
// current folder for the program (asked for in cmd alone), a folder of its
// own for a test. Fails with the system's reason alone.
using WorkingFolder = std::function<Result<std::filesystem::path>()>;

// The process's current folder.
Result<std::filesystem::path> ProcessFolder();

// The error for a working folder that cannot be told: "could not get
// current working directory: <cause>".
Error FolderUnknown(const Error& cause);

// Ask `where` for the folder; fail with FolderUnknown.
Result<std::filesystem::path> FolderOf(const WorkingFolder& where);

}  // namespace velto::cmd
