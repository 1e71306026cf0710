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
    // siteRoot: what a link starting with "/" is relative to, "project"
    // (the default) or "documentation" (trees written for a site generator).
    std::string SiteRoot;
    // pageExtensions: more extensions read as Markdown pages, each with its
    // dot (".mdx"); ".md" always is one.
    std::vector<std::string> PageExtensions;
    // uploadLinkedFiles: upload every file inside the documentation folder
    // that a page links to as an asset, whatever its extension.
    bool UploadLinkedFiles = false;
    // exclude: glob patterns of files that are neither pages nor assets.
    std::vector<std::string> Exclude;
    // maxDelete: the most deletions one publish may make, "N" or "N%".
    std::string MaxDelete;
    // onDrift: what a page changed on the platform by someone else does,
    // "warn" (the default) or "fail".
    std::string OnDrift;

    bool empty() const {
        return DocsFolder.empty() && ReadmePath.empty() && AssetExtensions.empty() &&
               ApiSpecPath.empty() && SiteRoot.empty() && PageExtensions.empty() &&
               !UploadLinkedFiles && Exclude.empty() && MaxDelete.empty() && OnDrift.empty();
    }
};

// One entry of check.rules: a finding kind and the severity it is reported
// with ("error", "warning" or "off").
struct CheckRule {
    std::string Kind;
    std::string Severity;
    bool operator==(const CheckRule&) const = default;
};

// The `check` block: the project's own rules for `docs check`.
struct CheckConfig {
    // ignore: glob patterns of files and of link targets not to report.
    std::vector<std::string> Ignore;
    // siteRoot: "ignore" stops reporting links starting with "/"; empty
    // resolves them by config.siteRoot.
    std::string SiteRoot;
    std::vector<CheckRule> Rules;  // rules, in the file's order

    bool empty() const { return Ignore.empty() && SiteRoot.empty() && Rules.empty(); }
    bool operator==(const CheckConfig&) const = default;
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
    CheckConfig Check;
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
    CheckConfig Check;
};

}  // namespace velto::project
