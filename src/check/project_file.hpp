#pragma once

// The checks of velto.yaml itself: what the loader would refuse, and what it
// lets through without a word (unknown keys, paths that do not exist, a slug
// the platform's URLs cannot hold).

#include <filesystem>
#include <optional>
#include <vector>

#include "check/finding.hpp"
#include "errors/errors.hpp"
#include "project/records.hpp"

namespace velto::check {

// The project file as far as the rest of the check can use it.
struct ProjectFile {
    project::VeltoConfig config;    // with docsPath defaulted
    std::filesystem::path root;     // the project's folder, resolved
    bool docsFolderUsable = false;  // inside the project and present
    bool readmeUsable = false;
    bool apiSpecUsable = false;
};

// Check velto.yaml in the project folder `folder`, adding findings to `out`; return
// the record when the file could be read as one. Fail with NoVeltoYamlError
// when there is no velto.yaml, or "could not read velto.yaml: <cause>".
Result<std::optional<ProjectFile>> checkProjectFile(const std::filesystem::path& folder,
                                                    std::vector<Finding>& out);

}  // namespace velto::check
