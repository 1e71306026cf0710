#pragma once

// Reading velto.yaml for the commands that publish.

#include <filesystem>
#include <string>
#include <string_view>

#include "errors/errors.hpp"
#include "project/records.hpp"

namespace velto::project {

// The file name, looked for in the project folder only.
inline constexpr std::string_view kVeltoYaml = "velto.yaml";
// The most bytes of velto.yaml read; a project file is a few hundred bytes,
// so anything this big is a mistake and is refused rather than parsed.
inline constexpr std::size_t kMaxVeltoYamlSize = 16u << 20;

// Load velto.yaml from `folder`, checked (service and slug set, no
// path leaving the project folder) and with docsPath defaulted to ./docs.
// Fails with NoVeltoYamlError when there is no file, with InvalidConfigError
// when service or slug is empty, or with "could not ... velto.yaml: reason".
Result<VeltoConfig> loadVeltoYaml(const std::filesystem::path& folder);

// Read the whole file at `path`, at most kMaxVeltoYamlSize bytes; fail with
// the reader's error or "<path> is larger than 16 MiB".
Result<std::string> readVeltoYamlFile(const std::filesystem::path& path);

// Parse the text of velto.yaml into a record, unchecked and without defaults.
// Unknown keys are ignored; a list or mapping where a text belongs fails.
// The error is the reason alone (no "could not parse" prefix).
Result<VeltoConfig> parseVeltoYaml(std::string_view text);

// The checks and the docsPath default that loadVeltoYaml applies after parsing.
Status checkVeltoConfig(VeltoConfig& config);

}  // namespace velto::project
