/*
 * Finds the names a mistyped command or flag may have meant and turns them into a hint block. A
 * name qualifies by edit distance or by starting with the typed text, both compared without regard
 * to case. The command and flag paths each collect names, then share one formatter, so the wording
 * stays the same.
 */
#include <algorithm>
#include <cctype>
#include <numeric>

#include "cli/find.hpp"

namespace velto::cli {
namespace {

// Commands this far apart (in edits) from a mistyped word are offered.
constexpr std::size_t kSuggestionDistance = 2;

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed: tolower on a negative char is undefined behaviour.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::size_t Levenshtein(std::string_view a, std::string_view b, bool ignoreCase) {
    std::string x = ignoreCase ? lower(a) : std::string(a);
    std::string y = ignoreCase ? lower(b) : std::string(b);
    // A single row of the edit table is enough: before pass i, row[j] is the distance between the
    // first i - 1 bytes of x and the first j bytes of y.
    std::vector<std::size_t> row(y.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            // The old row[j] is kept before it is overwritten, because the next column needs it as
            // its diagonal.
            std::size_t up = row[j];
            std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
            diag = up;
        }
    }
    return row[y.size()];
}

std::vector<std::string> SuggestionsFor(const Command& command, std::string_view typed) {
    std::vector<std::string> out;
    std::string typedLower = lower(typed);
    for (const Command* c : command.subCommands()) {
        // The help command is always listed but never offered as a guess.
        if (!c->available() || c->name() == "help") continue;
        bool close = Levenshtein(typed, c->name(), true) <= kSuggestionDistance;
        // Catches abbreviations the distance misses: "pub" is four edits from "publish" but is its
        // prefix.
        bool prefix = lower(c->name()).starts_with(typedLower);
        if (close || prefix) out.push_back(c->name());
    }
    return out;
}

namespace {

std::string suggestionLines(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    std::string out = "\n\nDid you mean this?\n";
    for (const auto& n : names) out += "\t" + n + "\n";
    return out;
}

}  // namespace

std::string SuggestionText(const Command& command, std::string_view typed) {
    return suggestionLines(SuggestionsFor(command, typed));
}

std::string FlagSuggestionText(const std::vector<Flag>& flags, std::string_view typed) {
    std::vector<std::string> names;
    const std::string typedLower = lower(typed);
    for (const Flag& flag : flags) {
        // An empty text is a prefix of every name, so without this test all visible flags would be
        // offered.
        if (flag.hidden || typed.empty()) continue;
        const bool close = Levenshtein(typed, flag.name, true) <= kSuggestionDistance;
        const bool prefix = lower(flag.name).starts_with(typedLower);
        // The dashes are added after matching, so typed has to arrive without them.
        if (close || prefix) names.push_back("--" + flag.name);
    }
    return suggestionLines(names);
}

}  // namespace velto::cli
