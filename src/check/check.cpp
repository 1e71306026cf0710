#include "check/check.hpp"

#include <fmt/format.h>

#include "check/docs.hpp"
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
        checkDocs({file->root, file->docsFolderUsable ? project::DocsFolder(config) : "",
                   file->readmeUsable ? project::ReadmePath(config) : "",
                   project::AssetExtensions(config)},
                  report);
        if (file->apiSpecUsable) {
            const std::string path = publish::cleanPath(config.Config.ApiSpecPath);
            auto findings =
                checkOpenApiFile(util::PathInput(file->root / util::PathFromUtf8(path), path));
            if (findings)
                report.findings.insert(report.findings.end(), findings->begin(), findings->end());
            else
                report.findings.push_back(
                    {path, 1, 1, Severity::Error,
                     fmt::format("cannot read: {}", findings.error().text())});
        }
    }
    sortFindings(report.findings);
    return report;
}

}  // namespace velto::check
