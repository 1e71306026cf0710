/*
 * Loads velto.yaml in steps: find the file, read it under a size limit, parse it, then check the
 * settings and fill in a default. A failed step ends the load. Failures to look, read or parse are
 * wrapped with what was being done, while a failed check is returned without such a wrapper.
 */
#include "project/load.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "product/user_errors.hpp"
#include "project/settings.hpp"
#include "util/file_system.hpp"
#include "util/input_file.hpp"
#include "util/path.hpp"

namespace velto::project {
namespace {

namespace fs = std::filesystem;

Status refuseClimbing(std::string_view path, std::string_view key) {
    if (util::IsPathTraversingParent(path))
        return Fail(fmt::format("security error: {} cannot access parent directories", key));
    return {};
}

}  // namespace

// Only a regular file is opened, so a named pipe cannot make the load wait.
Result<std::string> readVeltoYamlFile(const fs::path& path) {
    VELTO_TRY(file, util::InputFile::OpenRegular(path.string()));
    auto bytes = file.readAll(kMaxVeltoYamlSize);
    // A file of exactly the limit passes. The shift by 20 turns bytes into MiB for the message.
    if (bytes && bytes->size() > kMaxVeltoYamlSize)
        return Fail(
            fmt::format("{} is larger than {} MiB", path.string(), kMaxVeltoYamlSize >> 20));
    return bytes;
}

// Changes config as well as checking it, so callers must use the object they passed in.
Status checkVeltoConfig(VeltoConfig& config) {
    if (config.Service.empty()) return Fail(product::InvalidConfigError("service", "is required"));
    if (config.Slug.empty()) return Fail(product::InvalidConfigError("slug", "is required"));
    // Filled in before the path checks, so the default goes through the same test as a written
    // value.
    if (config.DocsPath.empty()) config.DocsPath = kDefaultDocsPath;
    VELTO_TRY_STATUS(refuseClimbing(config.DocsPath, "docsPath"));
    VELTO_TRY_STATUS(refuseClimbing(config.Config.DocsFolder, "docsFolder"));
    VELTO_TRY_STATUS(refuseClimbing(config.Config.ReadmePath, "readmePath"));
    VELTO_TRY_STATUS(refuseClimbing(config.Config.ApiSpecPath, "apiSpecPath"));
    return {};
}

Result<VeltoConfig> loadVeltoYaml(const fs::path& folder) {
    fs::path file = folder / kVeltoYaml;
    // The outer result tells whether the look-up worked, the inner value whether the file is
    // there, so a failed look-up is not reported as a missing file.
    auto present = util::StatIfPresent(file);
    if (!present) return Fail(Error::Wrap("could not check velto.yaml", present.error()));
    if (!*present) return Fail(product::NoVeltoYamlError());
    auto bytes = readVeltoYamlFile(file);
    if (!bytes) return Fail(Error::Wrap("could not read velto.yaml", std::move(bytes).error()));
    auto config = parseVeltoYaml(*bytes);
    if (!config) return Fail(Error::Wrap("could not parse velto.yaml", std::move(config).error()));
    VELTO_TRY_STATUS(checkVeltoConfig(*config));
    return config;
}

}  // namespace velto::project
