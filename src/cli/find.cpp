#include "cli/find.hpp"

#include <fmt/format.h>

#include "cli/flag_set.hpp"
#include "cli/text.hpp"

namespace velto::cli {
namespace {

// Whether "--name" / "-c" stands alone, without taking the next word. Flags
// the command does not know are taken to want a value, so that a flag of a
// deeper command ("docs --name x init") does not turn its value into a
// command word.
bool standsAlone(const FlagSet& flags, std::string_view word) {
    const Flag* f =
        word.starts_with("--") ? flags.byName(word.substr(2)) : flags.byShorthand(word[1]);
    return f && !TakesValue(*f);
}

// The index of the first word that is neither a flag nor a flag's value,
// or npos. Words after "--" are never command words.
std::size_t firstCommandWord(const std::vector<std::string>& words, const Command& command) {
    FlagSet flags(command.allFlags());
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view w = words[i];
        if (w == "--") return std::string::npos;
        bool hasValue = w.find('=') != std::string_view::npos;
        bool longFlag = w.starts_with("--") && !hasValue;
        bool shortFlag = w.size() == 2 && w[0] == '-' && !hasValue;
        if (longFlag || shortFlag) {
            if (!standsAlone(flags, w)) ++i;
            continue;
        }
        if (!w.empty() && w[0] != '-') return i;
    }
    return std::string::npos;
}

}  // namespace

std::expected<Found, UnknownCommand> Find(const Command& root,
                                          const std::vector<std::string>& words) {
    Found found{&root, words};
    while (true) {
        std::size_t index = firstCommandWord(found.rest, *found.command);
        if (index == std::string::npos) break;
        const std::string& word = found.rest[index];
        const Command* child = found.command->findSubCommand(word);
        if (!child) {
            // A stray word under a leaf is one of its positional words.
            if (!found.command->hasSubCommands()) break;
            return std::unexpected(UnknownCommand{
                found.command, Error(fmt::format("unknown command {} for {}{}", GoQuote(word),
                                                 GoQuote(found.command->path()),
                                                 SuggestionText(*found.command, word)))});
        }
        found.rest.erase(found.rest.begin() + static_cast<long>(index));
        found.command = child;
    }
    return found;
}

}  // namespace velto::cli
