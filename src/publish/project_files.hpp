#pragma once

// What a publish reads must lie inside the project folder (the folder of
// velto.yaml). A symbolic link in the project
// that leads elsewhere (to the credential store in the home folder, say)
// would otherwise have its target uploaded and served by the platform.
// Links that stay inside the project are followed as before.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "errors/errors.hpp"
#include "project/project.hpp"
#include "publish/walk.hpp"

namespace velto::publish {

// Refuse, before anything is sent, a documentation folder, README or OpenAPI
// file of `project` that leads outside its root, and a README or
// OpenAPI file that is not a regular file. What does not exist is left to
// the steps that read it. Fail with "security error: <key> '<value>' leads
// outside the project folder (to <target>)", "<key> '<value>' is not a
// regular file", or "could not resolve <key> '<value>': <cause>".
Status checkConfiguredFiles(const project::Project& project);

// The filter for the walks of one publish: it skips every walked link to a
// file outside the project and remembers it, so that the run can name each
// one once. The page walk and the asset walk use it at the same time.
class OutsideLinks {
public:
    // `project` must be resolved (util::ResolvePath).
    explicit OutsideLinks(std::filesystem::path project);

    // Whether to skip the entry: a link whose target lies outside the
    // project. A link that leads nowhere is not skipped; reading it fails
    // where it is used, as for any other unreadable file.
    bool skip(const WalkEntry& entry);
    // The skipped links, relative to the project folder, sorted, each once.
    std::vector<std::string> paths() const;

private:
    std::filesystem::path m_project;
    mutable std::mutex m_mutex;
    std::set<std::string> m_paths;
};

}  // namespace velto::publish
