/*
 * Flattens the command tree into the list of entries that the script writers read, and holds the
 * naming, pattern and quoting helpers they share. Entries hold copies of the texts, so they do not
 * depend on the tree once built.
 */
#include "cli/completion.hpp"

#include <cctype>

namespace velto::cli {
namespace {

void addFlagItems(const Flag& f, std::vector<CompletionEntry::Item>& out) {
    if (f.hidden) return;
    bool value = f.kind != FlagKind::Bool;
    bool offers = value && !f.choices.empty();
    // Only the long item carries the letter, so a writer can join both forms on one line. A text
    // flag "name" with 'n' gives "--name" with 'n', then "-n" with '\0'.
    out.push_back({"--" + f.name, f.help, value, f.shorthand, offers});
    if (f.shorthand) out.push_back({std::string("-") + f.shorthand, f.help, value, '\0', offers});
}

// A hidden command is neither listed nor descended into, so its whole branch is left out. The root
// itself is not tested.
void collect(const Command& command, std::vector<CompletionEntry>& out) {
    CompletionEntry entry;
    entry.path = command.path();
    entry.offersArgs = static_cast<bool>(command.argsCompletion());
    for (const Command* c : command.subCommands())
        if (!c->hidden()) entry.commands.push_back({c->name(), c->shortText(), false});
    for (const Flag& f : command.allFlags()) addFlagItems(f, entry.flags);
    // Added before the children are visited, which puts each parent ahead of its branch.
    out.push_back(std::move(entry));
    for (const Command* c : command.subCommands())
        if (!c->hidden()) collect(*c, out);
}

}  // namespace

std::vector<CompletionEntry> CompletionEntries(const Command& root) {
    std::vector<CompletionEntry> out;
    collect(root, out);
    return out;
}

std::string CompletionFunctionName(const Command& root) {
    std::string name = "_";
    for (char c : root.name()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_complete";
}

// The keys have the "path/flag" form that the scripts look up, joined by "|" as alternatives of
// one case arm.
std::string OfferedValuePatterns(const std::vector<CompletionEntry>& entries) {
    std::string out;
    for (const auto& e : entries)
        for (const auto& f : e.flags)
            if (f.offersValues) out += (out.empty() ? "" : "|") + ShellQuote(e.path + "/" + f.word);
    return out;
}

std::string OfferedArgsPatterns(const std::vector<CompletionEntry>& entries) {
    std::string out;
    for (const auto& e : entries)
        if (e.offersArgs) out += (out.empty() ? "" : "|") + ShellQuote(e.path);
    return out;
}

std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the text is closed, an escaped quote
        // added and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace velto::cli
