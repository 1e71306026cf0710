/*
 * Turns command-line words into flag variables and returns the words that are left. parse goes
 * through the words once and hands each flag word to parseLong or parseShorts, which share its
 * position so that they can consume the next word as a value. Both end in set, which converts the
 * value, writes the target and marks the flag as given. Nothing is rolled back: flags set before
 * an error keep their new values.
 */
#include "cli/flag_set.hpp"

#include <fmt/format.h>

#include "cli/find.hpp"
#include "cli/text.hpp"

namespace velto::cli {
namespace {

// The boolean words the command line accepts.
Result<bool> parseBool(std::string_view v) {
    // Only these spellings count: "yes", "tRUE" and an empty value are refused, so "--name=" is an
    // error for a boolean flag.
    if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
    if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False")
        return false;
    return Fail(fmt::format("parsing {}: invalid syntax", GoQuote(v)));
}

// The flag's names as error messages show them: "-y, --yes" or "--force-lock".
std::string displayName(const Flag& flag) {
    if (flag.shorthand) return fmt::format("-{}, --{}", flag.shorthand, flag.name);
    return "--" + flag.name;
}

}  // namespace

// m_given takes its size from the member, not from the moved parameter, so m_flags must stay
// declared before it.
FlagSet::FlagSet(std::vector<Flag> flags) : m_flags(std::move(flags)), m_given(m_flags.size()) {}

// The pointer leads into m_flags, which set relies on to work out the flag's index.
const Flag* FlagSet::byName(std::string_view name) const {
    for (const auto& f : m_flags)
        if (f.name == name) return &f;
    return nullptr;
}

const Flag* FlagSet::byShorthand(char c) const {
    // A flag without a one-letter name stores '\0', so looking that up would wrongly match the
    // first such flag.
    if (c == '\0') return nullptr;
    for (const auto& f : m_flags)
        if (f.shorthand == c) return &f;
    return nullptr;
}

Status FlagSet::set(const Flag& flag, std::string_view value) {
    // Valid only for an element of m_flags itself; a copy of a flag would give a meaningless
    // index.
    auto index = static_cast<std::size_t>(&flag - m_flags.data());
    auto invalid = [&](const Error& why) {
        return Fail(fmt::format("invalid argument {} for {} flag: {}", GoQuote(value),
                                GoQuote(displayName(flag)), why.text()));
    };
    switch (flag.kind) {
        case FlagKind::Bool: {
            auto b = parseBool(value);
            if (!b) return invalid(b.error());
            if (flag.boolTarget) *flag.boolTarget = *b;
            break;
        }
        case FlagKind::Text:
            if (flag.textTarget) *flag.textTarget = std::string(value);
            break;
        case FlagKind::List: {
            auto fields = SplitCsv(value);
            if (!fields) return invalid(fields.error());
            if (flag.listTarget) {
                // With the default "x", "--tag a,b --tag c" first clears and stores a and b, then
                // appends c. The clearing comes after the split has succeeded, so a malformed
                // first value leaves the default in place.
                if (!m_given[index]) flag.listTarget->clear();
                flag.listTarget->insert(flag.listTarget->end(), fields->begin(), fields->end());
            }
            break;
        }
    }
    // Must follow the list case, which still needs to know whether this is the first use.
    m_given[index] = true;
    return {};
}

Result<std::vector<std::string>> FlagSet::parse(const std::vector<std::string>& words) {
    std::vector<std::string> positional;
    std::size_t next = 0;
    while (next < words.size()) {
        const std::string& word = words[next++];
        // An empty word and a lone "-" are positional. This also guarantees that word[1] exists
        // below.
        if (word.size() < 2 || word[0] != '-') {
            positional.push_back(word);
            continue;
        }
        // Tested before the long form, which would otherwise look up an empty name. next is
        // already past the "--", so the marker itself is dropped.
        if (word == "--") {
            positional.insert(positional.end(), words.begin() + static_cast<long>(next),
                              words.end());
            break;
        }
        Status st = word[1] == '-' ? parseLong(word, words, next) : parseShorts(word, words, next);
        if (!st) return std::unexpected(std::move(st).error());
    }
    return positional;
}

Status FlagSet::parseLong(std::string_view word, const std::vector<std::string>& words,
                          std::size_t& next) {
    std::string_view body = word.substr(2);
    // Only the first "=" separates: "--set=a=b" gives the value "a=b". Without one, substr up to
    // npos keeps the whole body as the name.
    auto eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    const Flag* flag = byName(name);
    if (!flag)
        return Fail(fmt::format("unknown flag: --{}{}", name, FlagSuggestionText(m_flags, name)));
    if (eq != std::string_view::npos) return set(*flag, body.substr(eq + 1));
    // A boolean flag leaves the next word alone, so in "--yes false" the word "false" is
    // positional.
    if (!TakesValue(*flag)) return set(*flag, "true");
    if (next >= words.size()) return Fail(fmt::format("flag needs an argument: --{}", name));
    // The next word is taken whatever it looks like: "--name --yes" sets name to "--yes".
    return set(*flag, words[next++]);
}

Status FlagSet::parseShorts(std::string_view word, const std::vector<std::string>& words,
                            std::size_t& next) {
    // "-abc" is a run of one-letter flags; a flag that takes a value takes
    // the rest of the run ("-nvalue"), or "=value", or the next word.
    std::string_view shorts = word.substr(1);
    // Only a boolean flag leaves a rest, so any other form ends the loop. For "-yn5" with a
    // boolean y, the first round sets y and keeps "n5", the second gives n the value "5".
    while (!shorts.empty()) {
        auto c = static_cast<unsigned char>(shorts[0]);
        const Flag* flag = byShorthand(static_cast<char>(c));
        if (!flag)
            return Fail(fmt::format("unknown shorthand flag: {} in -{}", QuoteByte(c), shorts));
        std::string_view value;
        std::string_view rest;
        if (shorts.size() > 2 && shorts[1] == '=') {
            value = shorts.substr(2);
        } else if (!TakesValue(*flag)) {
            value = "true";
            rest = shorts.substr(1);
        } else if (shorts.size() > 1) {
            value = shorts.substr(1);
        } else if (next < words.size()) {
            value = words[next++];
        } else {
            return Fail(fmt::format("flag needs an argument: {} in -{}", QuoteByte(c), shorts));
        }
        VELTO_TRY_STATUS(set(*flag, value));
        shorts = rest;
    }
    return {};
}

}  // namespace velto::cli
