/*
 * Turns a folder into the Project that commands work on. openProject resolves the folder, loads
 * velto.yaml from it and hands both to projectOf, which pairs the settings' paths with their
 * places on disk.
 */
#include "project/project.hpp"

#include "project/load.hpp"
#include "project/settings.hpp"
#include "util/file_system.hpp"
#include "util/path_text.hpp"

namespace velto::project {
namespace {

namespace fs = std::filesystem;

ProjectPath pathIn(const fs::path& root, std::string configured) {
    // The settings are UTF-8 text, which a path reads in the system's code
    // page on Windows unless told otherwise.
    fs::path onDisk = configured.empty() ? fs::path() : root / util::PathFromUtf8(configured);
    return {std::move(configured), std::move(onDisk)};
}

}  // namespace

std::string rootText(const fs::path& root) {
    std::u8string text = root.generic_u8string();
    return std::string(text.begin(), text.end());
}

Project projectOf(fs::path root, VeltoConfig config) {
    Project project;
    project.docsFolder = pathIn(root, DocsFolder(config));
    project.readme = pathIn(root, ReadmePath(config));
    project.apiSpec = pathIn(root, ApiSpecPath(config));
    // Moved last: the pathIn and settings calls above still read root and config.
    project.root = std::move(root);
    project.config = std::move(config);
    return project;
}

Result<Project> openProject(const fs::path& folder) {
    auto root = util::ResolvePath(folder);
    if (!root) return Fail(Error::Wrap("could not get current working directory", root.error()));
    VELTO_TRY(config, loadVeltoYaml(*root));
    return projectOf(std::move(*root), std::move(config));
}

}  // namespace velto::project
