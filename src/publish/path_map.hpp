#pragma once

#include <string>
#include <unordered_map>

namespace velto::publish {

// Asset path (relative, forward slashes) to a value: the storage URL the
// platform serves the asset from, or the local file's content hash.
using PathMap = std::unordered_map<std::string, std::string>;

}  // namespace velto::publish
