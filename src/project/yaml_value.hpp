#pragma once

// YAML values as JSON values: metadata values go to the platform in the shape
// the user wrote them, so a plain scalar is resolved to null, a boolean, an
// integer, a float or a text the way YAML's core schema reads it.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include <yaml-cpp/yaml.h>
#include <nlohmann/json.hpp>

#include "errors/errors.hpp"

namespace velto::project {

// What a plain (unquoted, untagged) scalar means: null, true/false, an
// integer (decimal, 0o octal, 0x hex), a float (including .inf and .nan), or
// the text itself.
nlohmann::json ResolvePlainScalar(std::string_view text);

// How many nodes reading one file may visit. An alias is counted again each
// time it is followed, so a small file whose aliases repeat a big list (a
// few hundred entries naming one list of 100,000 items) is refused after a
// bounded amount of work instead of expanding to billions of values. One
// budget serves the whole file, not each value afresh.
class NodeBudget {
public:
    // The budget for a file of `bytes` bytes: written out without aliases a
    // file never holds more nodes than bytes, so the work stays in
    // proportion to the file's size. Small files get a floor that no
    // hand-written project file comes near.
    static NodeBudget ForFile(std::size_t bytes) {
        return NodeBudget(std::max<std::size_t>(bytes, kFloor));
    }
    explicit NodeBudget(std::size_t limit) : m_limit(limit) {}

    // Count `n` more nodes; fail once the file has used more than the budget.
    Status spend(std::size_t n = 1);

private:
    static constexpr std::size_t kFloor = 100'000;
    std::size_t m_limit;
    std::size_t m_used = 0;
};

// Convert a YAML node to JSON, spending one unit of `budget` per node.
// Mapping keys become their scalar text; a key that is itself a list or
// mapping has no JSON form and fails, and so do values nested deeper than
// JSON readers can sensibly take (which also stops self-referencing aliases).
Result<nlohmann::json> YamlToJson(const YAML::Node& node, NodeBudget& budget);

}  // namespace velto::project
