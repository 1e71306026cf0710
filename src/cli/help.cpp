/*
 * Composes the help and usage texts of a command from its declarations. HelpText puts the long or
 * short text before UsageText, which joins the usage lines, the sub-command list and the flag
 * list. The pieces of the usage section begin with their own line breaks and end without one, so
 * any of them can be absent without leaving a gap, and UsageText adds the final break.
 */
#include "cli/help.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/text.hpp"

namespace velto::cli {
namespace {

// Sub-command names are padded to the longest name, but never less than this.
constexpr std::size_t kMinNamePadding = 11;

// The help command is shown even when it does not count as available.
bool listed(const Command& c) {
    return c.available() || c.name() == "help";
}

// Both loops must use the same filter, or a name could be longer than the width. If the longest
// name has 4 letters the column is still 11 wide; with 14 letters it is 14.
std::string availableCommands(const Command& command) {
    std::size_t width = kMinNamePadding;
    for (const Command* c : command.subCommands())
        if (listed(*c)) width = std::max(width, c->name().size());
    std::string out = "\n\nAvailable Commands:";
    for (const Command* c : command.subCommands()) {
        if (!listed(*c)) continue;
        out += fmt::format("\n  {:<{}} {}", c->name(), width, c->shortText());
    }
    return out;
}

// The left column of a flag line: "  -n, --name string" or "      --name".
std::string flagColumn(const Flag& f) {
    // The six spaces match the width of "  -n, ", so long names line up with or without a short
    // form.
    std::string col = f.shorthand ? fmt::format("  -{}, --{}", f.shorthand, f.name)
                                  : fmt::format("      --{}", f.name);
    if (std::string value = ValueName(f); !value.empty()) col += " " + value;
    return col;
}

}  // namespace

std::string ValueName(const Flag& flag) {
    switch (flag.kind) {
        case FlagKind::Text:
            return "string";
        case FlagKind::List:
            return "strings";
        case FlagKind::Bool:
            break;
    }
    return "";
}

std::string FlagDescription(const Flag& flag) {
    std::string def = flag.defaultText();
    return def.empty() ? flag.help : flag.help + " (default " + def + ")";
}

std::string UseLine(const Command& command) {
    std::string line =
        command.parent() ? command.parent()->path() + " " + command.use() : command.use();
    // A use text that already places "[flags]" itself keeps it there and gets no second one.
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    return line;
}

std::string FlagUsages(const std::vector<Flag>& flags) {
    // Measured over visible flags only, the same ones printed below. So width is never less than
    // col.size(), and the unsigned subtraction for the padding cannot wrap.
    std::size_t width = 0;
    for (const auto& f : flags)
        if (!f.hidden) width = std::max(width, flagColumn(f).size());
    std::string out;
    for (const auto& f : flags) {
        if (f.hidden) continue;
        std::string col = flagColumn(f);
        std::string help = FlagDescription(f);
        // Later lines of a multi-line help text stay in the help column.
        std::string indent(width + 3, ' ');
        // The search resumes after each break, and the inserted text is only spaces, so it ends.
        // With a widest column of 19, help text starts after 22 characters on every line.
        for (auto pos = help.find('\n'); pos != std::string::npos; pos = help.find('\n', pos + 1))
            help.insert(pos + 1, indent);
        out += col + std::string(width - col.size() + 3, ' ') + help + "\n";
    }
    return out;
}

std::string UsageText(const Command& command) {
    std::string out = "Usage:";
    if (command.runnable()) out += "\n  " + UseLine(command);
    if (command.hasAvailableSubCommands()) out += "\n  " + command.path() + " [command]";
    if (command.hasAvailableSubCommands()) out += availableCommands(command);
    std::string flags = FlagUsages(command.allFlags());
    // FlagUsages ends in a line break; trimming it keeps the spacing before the next piece even.
    if (!flags.empty()) out += "\n\nFlags:\n" + TrimRight(flags);
    if (command.hasAvailableSubCommands())
        out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                           command.path());
    return out + "\n";
}

std::string HelpText(const Command& command) {
    const std::string& text = command.longText().empty() ? command.shortText() : command.longText();
    std::string out;
    if (!text.empty()) out = TrimRight(text) + "\n\n";
    // A command with neither a handler nor sub-commands shows its text alone.
    if (command.runnable() || command.hasSubCommands()) out += UsageText(command);
    return out;
}

}  // namespace velto::cli
