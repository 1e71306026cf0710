#pragma once

// velto docs check: everything a publish would trip over or silently get
// wrong, found from local files alone (no token, no network): broken links
// and anchors, images that are missing or would not be uploaded, mistakes in
// velto.yaml, hidden and empty files, and an OpenAPI file that is not one.

#include <filesystem>

#include "check/finding.hpp"
#include "errors/errors.hpp"

namespace velto::check {

// Check the project in `folder` and return the findings sorted by
// path and line. Fail only when there is nothing to check: with
// NoVeltoYamlError, or when velto.yaml or the folder cannot be read.
Result<Report> checkProject(const std::filesystem::path& folder);

}  // namespace velto::check
