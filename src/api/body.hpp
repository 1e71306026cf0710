#pragma once

// Request bodies: compact JSON, object keys in the order they were inserted
// (the builders insert map keys in ascending order and record fields in
// declaration order).

#include <string>

#include <nlohmann/json.hpp>

#include "errors/errors.hpp"

namespace velto::api {

// Write a body as compact JSON. Fail when a number has no JSON form (NaN or
// an infinity); invalid UTF-8 in texts is replaced by U+FFFD.
Result<std::string> EncodeBody(const nlohmann::ordered_json& body);

}  // namespace velto::api
