#pragma once

// Creating velto.yaml for a new project.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::project {

// The last element of `folder`'s path (the folder itself for the root).
std::string GetCurrentFolderName(const std::filesystem::path& folder);

// Make a URL-friendly slug from any text: lower case, blanks to hyphens, only
// a-z, 0-9 and hyphens kept, each "--" shortened to "-" in one pass, hyphens
// trimmed from both ends. May return an empty text.
std::string SanitizeForSlug(std::string_view text);

// Write velto.yaml in `folder` (absolute, mode 0644) and print where it
// went.
// Fails with VeltoYamlExistsError when the file exists, also when it appears
// between the check and the write (the file is created exclusively, so an
// existing file is never overwritten). An empty slug is derived from the
// folder name, else from the name.
Status InitProject(const std::filesystem::path& folder, std::string_view name,
                   std::string_view slug, std::string_view description,
                   const std::vector<std::string>& tags, std::string_view docsFolder,
                   std::string_view readmePath, const std::vector<std::string>& assetExtensions,
                   std::string_view apiSpecPath);

}  // namespace velto::project
