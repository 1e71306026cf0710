#pragma once

// What changed between two descriptions of one HTTP API (OpenAPI 3.0, 3.1
// or Swagger 2.0, in JSON or YAML), each change judged by what it does to
// the API's existing clients: breaking (a client that worked stops
// working), warning (it may stop) or info (nothing a client relies on).

#include <cstddef>
#include <string>
#include <vector>

#include "errors/errors.hpp"
#include "specdiff/document.hpp"

namespace velto::specdiff {

enum class Level { Info, Warning, Breaking };

// "breaking", "warning" or "info".
std::string_view LevelName(Level level);

struct Change {
    std::string rule;  // a stable name, e.g. "parameter-made-required"
    Level level = Level::Info;
    // Where the change is in each document, as JSON pointers. For something
    // removed, the new side names the nearest place that remains; for
    // something added, the old side does.
    std::string oldPointer;
    std::string newPointer;
    Position newPosition;  // where newPointer starts in the new text
    // What it was and what it is, shown as "old -> new" ("" for none).
    std::string oldValue;
    std::string newValue;
    std::string message;  // one line, naming the operation when there is one
};

struct Counts {
    std::size_t breaking = 0;
    std::size_t warning = 0;
    std::size_t info = 0;
    std::size_t total() const { return breaking + warning + info; }
};
Counts CountChanges(const std::vector<Change>& changes);

// Compare two documents and return every change, in the order of the new
// document's text (then the old one's for what is gone). Local "$ref"s are
// followed, each at most once per pair of places compared, so cycles end
// and shared schemas are compared once; "allOf" is merged. Fail when a
// document is not an OpenAPI or Swagger description ("old document: no
// 'openapi' or 'swagger' version key").
Result<std::vector<Change>> Compare(const Document& oldDoc, const Document& newDoc);

}  // namespace velto::specdiff
