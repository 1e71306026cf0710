#include "check/check.hpp"

#include <fmt/format.h>

#include "check/docs.hpp"
#include "check/kinds.hpp"
#include "check/openapi.hpp"
#include "check/project_file.hpp"
#include "project/settings.hpp"
#include "publish/lexical_path.hpp"
#include "util/path_text.hpp"

namespace velto::check {

Result<Report> checkProject(const std::filesystem::path& folder) {
    Report report;
    VELTO_TRY(file, checkProjectFile(folder, report.findings));
    if (file) {
        const project::VeltoConfig& config = file->config;
        DocsSettings docs;
        docs.root = file->root;
        docs.docsFolder = file->docsFolderUsable ? project::DocsFolder(config) : "";
        docs.readmePath = file->readmeUsable ? project::ReadmePath(config) : "";
        docs.assetExtensions = project::AssetExtensions(config);
        docs.pageExtensions = config.Config.PageExtensions;
        docs.uploadLinkedFiles = config.Config.UploadLinkedFiles;
        if (config.Config.SiteRoot == "documentation")
            docs.siteRoot = markdown::SiteRoot::Documentation;
        checkDocs(docs, report);
        if (file->apiSpecUsable) {
            const std::string path = publish::cleanPath(config.Config.ApiSpecPath);
            auto findings =
                checkOpenApiFile(util::PathInput(file->root / util::PathFromUtf8(path), path));
            if (findings) {
                report.findings.insert(report.findings.end(), findings->begin(), findings->end());
            } else {
                report.findings.push_back({path, 1, 1, Severity::Error,
                                           fmt::format("cannot read: {}", findings.error().text()),
                                           std::string(kind::kUnreadable)});
            }
        }
    }
    sortFindings(report.findings);
    return report;
}

}  // namespace velto::check
