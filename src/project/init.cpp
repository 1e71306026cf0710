#include "project/init.hpp"

#include <filesystem>

#include "console/console.hpp"
#include "product/user_errors.hpp"
#include "project/load.hpp"
#include "project/write.hpp"
#include "util/file_system.hpp"
#include "util/path.hpp"

namespace velto::project {
namespace {

namespace fs = std::filesystem;

std::string defaultSlug(const fs::path& folder, std::string_view name) {
    std::string slug = SanitizeForSlug(GetCurrentFolderName(folder));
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

std::string GetCurrentFolderName(const fs::path& folder) {
    std::string name = folder.filename().string();
    // The root folder has no last element; it is its own name.
    return name.empty() ? folder.string() : name;
}

Status InitProject(const fs::path& folder, std::string_view name, std::string_view slug,
                   std::string_view description, const std::vector<std::string>& tags,
                   std::string_view docsFolder, std::string_view readmePath,
                   const std::vector<std::string>& assetExtensions, std::string_view apiSpecPath) {
    const fs::path file = folder / kVeltoYaml;
    if (auto present = util::StatIfPresent(file); present && *present)
        return Fail(product::VeltoYamlExistsError());

    InitVeltoConfig config;
    config.Service = name;
    config.Slug = slug.empty() ? defaultSlug(folder, name) : std::string(slug);
    config.Description = description;
    config.Tags = tags;
    // Written with forward slashes, so that the file reads the same on every
    // system (a backslash is a name's byte on Linux).
    config.Config.DocsFolder = util::PortablePath(docsFolder);
    config.Config.ReadmePath = util::PortablePath(readmePath);
    config.Config.AssetExtensions = assetExtensions;
    config.Config.ApiSpecPath = util::PortablePath(apiSpecPath);
    auto bytes = SerializeVeltoYaml(config);
    if (!bytes) return Fail(Error::Wrap("failed to create configuration", bytes.error()));

    // Created exclusively: a file (or a link) that appeared since the check
    // above is refused, never overwritten.
    if (auto written = util::WriteNewFile(file, *bytes); !written) {
        if (util::IsAlreadyThere(written.error())) return Fail(product::VeltoYamlExistsError());
        return Fail(Error::Wrap("failed to write configuration file", written.error()));
    }
    printResult(file.string());
    return {};
}

}  // namespace velto::project
