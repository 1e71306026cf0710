#include "check/check.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "api/client.hpp"
#include "check/docs.hpp"
#include "check/kinds.hpp"
#include "check/openapi.hpp"
#include "check/project_file.hpp"
#include "project/glob.hpp"
#include "project/settings.hpp"
#include "publish/lexical_path.hpp"
#include "util/path_text.hpp"

namespace velto::check {
namespace {

// check.ignore's files and check.rules' severities. velto.yaml's own
// findings stay whatever the rules say: a rule cannot silence the file
// that holds it.
void applyRules(const project::CheckConfig& check, std::vector<Finding>& findings) {
    if (check.Ignore.empty() && check.Rules.empty()) return;
    const project::GlobList ignore(check.Ignore);
    std::unordered_map<std::string, std::string> severity;
    for (const project::CheckRule& rule : check.Rules) severity[rule.Kind] = rule.Severity;
    std::erase_if(findings, [&](Finding& finding) {
        if (finding.kind == kind::kProjectFile) return false;
        if (ignore.matches(finding.path)) return true;
        auto rule = severity.find(finding.kind);
        if (rule == severity.end()) return false;
        if (rule->second == "off") return true;
        finding.severity = rule->second == "warning" ? Severity::Warning : Severity::Error;
        return false;
    });
}

// What this machine last published of the project's service, per page the
// MD5 of its file, from the record a publish keeps for the platform that
// VELTO_API_URL names (a publish's own choice of platform). Without a token
// the service's id is unknown, so the record is found by the slug in
// velto.yaml. No record, or one from before file hashes were kept, gives
// nothing.
publish::DriftRecord::Hashes publishedSources(const std::string& slug) {
    auto folder = publish::DriftRecordFolder();
    if (!folder) return {};
    auto record = publish::DriftRecord::FindBySlug(*folder, api::NewClient().GetBaseURL(), slug);
    if (!record) return {};
    publish::DriftRecord::Hashes sources;
    for (const auto& [path, hash] : record->sources())
        if (record->page(path)) sources.emplace(path, hash);
    return sources;
}

}  // namespace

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
        docs.exclude = project::GlobList(config.Config.Exclude);
        docs.ignore = project::GlobList(config.Check.Ignore);
        docs.ignoreSiteRoot = config.Check.SiteRoot == "ignore";
        docs.published = publishedSources(config.Slug);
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
    if (file) applyRules(file->config.Check, report.findings);
    sortFindings(report.findings);
    return report;
}

}  // namespace velto::check
