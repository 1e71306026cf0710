#include "project/init.hpp"

#include <filesystem>
#include <system_error>

#include "console/console.hpp"
#include "product/user_errors.hpp"
#include "project/load.hpp"
#include "project/write.hpp"
#include "util/file_system.hpp"

namespace velto::project {
namespace {

namespace fs = std::filesystem;

std::string defaultSlug(std::string_view name) {
    std::string slug = SanitizeForSlug(GetCurrentFolderName());
    return slug.empty() ? SanitizeForSlug(name) : slug;
}

void printResult(const std::string& path) {
    console::PrintSuccess("Successfully initialized VeltoDocs project!");
    console::PrintKeyValue("Configuration file", path);
    console::PrintInfo("\nYou can now edit this file to customize your project settings.");
    console::PrintInfo("Organization will be determined from your API token when publishing.");
    console::PrintInfo("Use 'velto docs publish' to publish your documentation.");
}

}  // namespace

std::string GetCurrentFolderName() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return {};
    std::string name = cwd.filename().string();
    // The root folder has no last element; it is its own name.
    return name.empty() ? cwd.string() : name;
}

Status InitProject(std::string_view name, std::string_view slug, std::string_view description,
                   const std::vector<std::string>& tags, std::string_view docsFolder,
                   std::string_view readmePath, const std::vector<std::string>& assetExtensions,
                   std::string_view apiSpecPath) {
    if (auto present = util::StatIfPresent(kVeltoYaml); present && *present)
        return Fail(product::VeltoYamlExistsError());

    InitVeltoConfig config;
    config.Service = name;
    config.Slug = slug.empty() ? defaultSlug(name) : std::string(slug);
    config.Description = description;
    config.Tags = tags;
    config.Config.DocsFolder = docsFolder;
    config.Config.ReadmePath = readmePath;
    config.Config.AssetExtensions = assetExtensions;
    config.Config.ApiSpecPath = apiSpecPath;
    auto bytes = SerializeVeltoYaml(config);
    if (!bytes) return Fail(Error::Wrap("failed to create configuration", bytes.error()));

    fs::path file(kVeltoYaml);
    // Created exclusively: a file (or a link) that appeared since the check
    // above is refused, never overwritten.
    if (auto written = util::WriteNewFile(file, *bytes); !written) {
        if (util::IsAlreadyThere(written.error())) return Fail(product::VeltoYamlExistsError());
        return Fail(Error::Wrap("failed to write configuration file", written.error()));
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    printResult(ec ? std::string(kVeltoYaml) : absolute.string());
    return {};
}

}  // namespace velto::project
