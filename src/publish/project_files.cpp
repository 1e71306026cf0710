/*
 * Keeps a publish from reading outside the project folder, at two points: checkConfiguredFiles
 * tests the paths named in the project file, and OutsideLinks filters files met during the walks.
 * Both resolve links first and then compare the real location with the project.
 */
#include "publish/project_files.hpp"

#include <fmt/format.h>

#include "util/file_system.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;

enum class Kind { Any, RegularFile };

// One configured path: refused when it exists and leads outside `project`,
// or, for a file that must be regular, when it is anything else.
Status checkOne(const fs::path& project, std::string_view key, const std::string& value,
                Kind kind) {
    if (value.empty()) return {};
    // An absolute value replaces the project in this join, so "/srv/docs" is tested as itself and
    // refused if it exists outside.
    const fs::path path = project / value;
    auto info = util::StatIfPresent(path);
    // A path that cannot be looked up passes here just as a missing one does.
    if (!info || !*info) return {};
    auto resolved = util::ResolvePath(path);
    if (!resolved)
        return Fail(
            Error::Wrap(fmt::format("could not resolve {} '{}'", key, value), resolved.error()));
    if (!util::IsWithinFolder(project, *resolved))
        return Fail(fmt::format("security error: {} '{}' leads outside the project folder (to {})",
                                key, value, resolved->string()));
    if (kind == Kind::RegularFile && !(*info)->isRegular())
        return Fail(fmt::format("{} '{}' is not a regular file", key, value));
    return {};
}

}  // namespace

Status checkConfiguredFiles(const project::Project& project) {
    const fs::path& root = project.root;
    // Errors should name the key in use: docsFolder when it is set, otherwise docsPath.
    const char* docsKey = project.config.Config.DocsFolder.empty() ? "docsPath" : "docsFolder";
    VELTO_TRY_STATUS(checkOne(root, docsKey, project.docsFolder.configured, Kind::Any));
    VELTO_TRY_STATUS(checkOne(root, "readmePath", project.readme.configured, Kind::RegularFile));
    return checkOne(root, "apiSpecPath", project.apiSpec.configured, Kind::RegularFile);
}

OutsideLinks::OutsideLinks(fs::path project) : m_project(std::move(project)) {}

bool OutsideLinks::skip(const WalkEntry& entry) {
    if (!entry.isLink || entry.isFolder) return false;
    auto target = util::ResolvePath(entry.path);
    if (!target || util::IsWithinFolder(m_project, *target)) return false;
    // The relative form is empty when none can be made; the walked path is then kept instead.
    std::string shown = fs::path(entry.path).lexically_relative(m_project).generic_string();
    // Locked only for the insert, so two walks do not wait for each other's link resolving.
    std::lock_guard lock(m_mutex);
    m_paths.insert(shown.empty() ? entry.path : shown);
    return true;
}

std::vector<std::string> OutsideLinks::paths() const {
    std::lock_guard lock(m_mutex);
    return {m_paths.begin(), m_paths.end()};
}

}  // namespace velto::publish
