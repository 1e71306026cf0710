#pragma once

// YAML values as JSON values: metadata values go to the platform in the shape
// the user wrote them, so a plain scalar is resolved to null, a boolean, an
// integer, a float or a text the way YAML's core schema reads it.

#include <string_view>

#include <yaml-cpp/yaml.h>
#include <nlohmann/json.hpp>

#include "errors/errors.hpp"

namespace velto::project {

// What a plain (unquoted, untagged) scalar means: null, true/false, an
// integer (decimal, 0o octal, 0x hex), a float (including .inf and .nan), or
// the text itself.
nlohmann::json ResolvePlainScalar(std::string_view text);

// Convert a YAML node to JSON. Mapping keys become their scalar text; a key
// that is itself a list or mapping has no JSON form and fails, and so do
// values nested deeper than JSON readers can sensibly take (which also stops
// self-referencing aliases).
Result<nlohmann::json> YamlToJson(const YAML::Node& node);

}  // namespace velto::project
