#pragma once

// The project a command works on, made once from the folder the command is
// given and passed down: nothing below the command asks the process where it
// runs, and every file of the project is opened through a path joined to the
// project's root.

#include <filesystem>
#include <string>

#include "errors/errors.hpp"
#include "project/records.hpp"
#include "util/path_text.hpp"

namespace velto::project {

// A path velto.yaml configures (or defaults).
struct ProjectPath {
    // As configured: the text that page paths, messages and the platform see,
    // byte for byte. Empty when nothing is configured (no OpenAPI file).
    std::string configured;
    // The path on disk: the project's root joined with `configured`; empty
    // when `configured` is.
    std::filesystem::path onDisk;

    // What the file system calls are handed: the path on disk, named in
    // their failures as configured.
    util::PathInput input() const { return {onDisk, configured}; }
};

struct Project {
    std::filesystem::path root;  // absolute, symbolic links resolved
    VeltoConfig config;          // loaded and checked, docsPath defaulted
    ProjectPath docsFolder;      // config.docsFolder, else docsPath
    ProjectPath readme;          // config.readmePath, else README.md
    ProjectPath apiSpec;         // config.apiSpecPath, possibly none
};

// A root folder as the walks write paths: forward slashes on every system.
std::string rootText(const std::filesystem::path& root);

// The project of a loaded, checked `config` whose velto.yaml lies in `root`
// (already resolved).
Project projectOf(std::filesystem::path root, VeltoConfig config);

// Resolve `folder` and load the velto.yaml in it (loadVeltoYaml). Fail as
// loadVeltoYaml does, or with "could not get current working directory:
// <cause>" when the folder cannot be resolved.
Result<Project> openProject(const std::filesystem::path& folder);

}  // namespace velto::project
