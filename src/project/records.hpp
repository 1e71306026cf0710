#pragma once

// The project file, velto.yaml: the service it documents and where its
// documentation lies. The reader's record takes every key a user may write;
// the writer's record holds only what `docs init` writes.

#include <string>
#include <vector>

#include "api/records.hpp"

namespace velto::project {

// The `config` block: publishing settings. Empty fields mean "use the default".
struct ServiceConfig {
    std::string DocsFolder;                    // docsFolder; wins over docsPath
    std::string ReadmePath;                    // readmePath
    std::vector<std::string> AssetExtensions;  // assetExtensions, each with its dot
    std::string ApiSpecPath;                   // apiSpecPath

    bool empty() const {
        return DocsFolder.empty() && ReadmePath.empty() && AssetExtensions.empty() &&
               ApiSpecPath.empty();
    }
};

// velto.yaml as the publishing commands read it.
struct VeltoConfig {
    std::string Service;
    std::string Slug;
    std::string Description;
    std::string Repository;
    std::vector<std::string> Tags;
    std::vector<api::ServiceLink> Links;
    std::vector<api::ServiceMetadata> Metadata;
    std::string DocsPath;
    ServiceConfig Config;
};

// velto.yaml as `docs init` writes it: no repository and no docsPath, so a new
// file keeps its documentation folder in config.docsFolder.
struct InitVeltoConfig {
    std::string Service;
    std::string Slug;
    std::string Description;
    std::vector<std::string> Tags;
    std::vector<api::ServiceLink> Links;
    std::vector<api::ServiceMetadata> Metadata;
    ServiceConfig Config;
};

}  // namespace velto::project
