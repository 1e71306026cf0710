#pragma once

// The documentation half of the check: the pages and assets a publish would
// collect, and every link and image in the pages, resolved as the publish
// resolves them and judged as the reader view shows them.

#include <filesystem>
#include <string>
#include <vector>

#include "check/finding.hpp"
#include "markdown/resolve.hpp"
#include "project/glob.hpp"
#include "publish/drift_record.hpp"

namespace velto::check {

struct DocsSettings {
    std::filesystem::path root;                // the project's folder, resolved
    std::string docsFolder;                    // as configured, relative to the project
    std::string readmePath;                    // empty when there is no README to check
    std::vector<std::string> assetExtensions;  // defaults filled in
    std::vector<std::string> pageExtensions;   // besides ".md", each with its dot
    bool uploadLinkedFiles = false;
    markdown::SiteRoot siteRoot = markdown::SiteRoot::Project;
    // config.exclude: files that are neither pages nor assets.
    project::GlobList exclude;
    // check.ignore: link targets not to report (files are left to the caller).
    project::GlobList ignore;
    // check.siteRoot: ignore: links starting with "/" are not reported.
    bool ignoreSiteRoot = false;
    // Per page the platform has, the MD5 of the file this machine last
    // published it from (empty when there is no record): a page gone from
    // here whose content lives on under another name, and that nothing
    // links to, is a move whose readers' bookmarks break.
    publish::DriftRecord::Hashes published;
};

// Walk the documentation folder the way a publish does and check its pages,
// assets and the README, adding findings and counts to `report`.
void checkDocs(const DocsSettings& settings, Report& report);

}  // namespace velto::check
