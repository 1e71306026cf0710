#pragma once

// Whether a file is an OpenAPI (3.x) or Swagger (2.0) document: readable as
// YAML or JSON, a version key, and the paths it describes. A publish takes
// any file at all, so a README named by mistake would replace the service's
// API specification.

#include <string>
#include <string_view>
#include <vector>

#include "check/finding.hpp"
#include "errors/errors.hpp"
#include "util/path_text.hpp"

namespace velto::check {

// The most bytes of an OpenAPI file read for the check.
inline constexpr std::size_t kMaxApiSpecSize = std::size_t{256} << 20;

// Return what is wrong with an OpenAPI document's text, each finding with
// `path`: errors for text that is not YAML or JSON or nests deeper than the
// readers take (project::kMaxYamlNesting levels; api::json::kMaxNesting for
// JSON), no "openapi" (3.x) or "swagger" (2.0) version key, or no "paths"
// (a 3.1 document may have "webhooks" or "components" instead); a warning
// for each operationId used before. The text is read in one pass, without a
// tree of the document. Fail with "interrupted" once an interrupt is
// requested.
Result<std::vector<Finding>> checkOpenApi(std::string_view text, const std::string& path);

// Read `file` (at most kMaxApiSpecSize bytes) and check it, the findings and
// failures naming it as it is shown (PathInput::shown); fail with the
// reader's error or "interrupted".
Result<std::vector<Finding>> checkOpenApiFile(const util::PathInput& file);

// Read `file` and refuse it when the check finds an error, <path> being the
// name it is shown by: fail with "<path> is not an OpenAPI or Swagger
// document: line L, column C: <what>", or with "could not read spec file:
// <cause>".
Status refuseNonOpenApiFile(const util::PathInput& file);

}  // namespace velto::check
