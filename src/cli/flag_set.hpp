#pragma once

// The flags of one command during one parse: looks flags up by long and
// one-letter name, sets their variables and remembers which were given, so
// that a list flag's first use replaces its default and later uses append.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "errors/errors.hpp"

namespace velto::cli {

class FlagSet {
public:
    explicit FlagSet(std::vector<Flag> flags);

    // The flag with this long name / one-letter name, or null.
    const Flag* byName(std::string_view name) const;
    const Flag* byShorthand(char c) const;

    // Parse the words: set every flag given and return the other words in
    // order. Flags may stand anywhere; "--" makes every later word positional.
    Result<std::vector<std::string>> parse(const std::vector<std::string>& words);

private:
    // Give a flag of this set a value as if it stood on the command line.
    Status set(const Flag& flag, std::string_view value);
    Status parseLong(std::string_view word, const std::vector<std::string>& words,
                     std::size_t& next);
    Status parseShorts(std::string_view word, const std::vector<std::string>& words,
                       std::size_t& next);

    std::vector<Flag> m_flags;
    std::vector<bool> m_given;
};

// Whether a flag of this kind takes the next word as its value when written
// without "=".
inline bool TakesValue(const Flag& flag) {
    return flag.kind != FlagKind::Bool;
}

}  // namespace velto::cli
