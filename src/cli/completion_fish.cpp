/*
 * Writes the fish completion script: helper functions first, then one `complete` line for each
 * candidate. Each line carries a condition that fish runs on Tab, and the condition repeats the
 * walk over the typed words before it compares the path. The walk leaves its result in two global
 * variables, so a helper has to call it before reading them.
 */
#include <cctype>

#include <fmt/format.h>

#include "cli/completion.hpp"

namespace velto::cli {
namespace {

std::string fishPrefix(const Command& root) {
    // The prefix keeps the script's functions and globals apart from others in the session. A root
    // named "my-tool" gives "__my_tool", as a dash cannot stand in a variable name.
    std::string p = "__";
    for (char c : root.name()) p += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return p;
}

// The walker: sets the command path reached by the words before the cursor,
// and whether a word that names no command has been seen.
std::string walker(const Command& root, const std::vector<CompletionEntry>& entries) {
    // Flags that take a value all lead to the same action, so they share one case line; each
    // sub-command sets its own path and needs its own case.
    std::string valueArms, descendArms;
    for (const auto& e : entries) {
        for (const auto& f : e.flags)
            if (f.takesValue) valueArms += " " + ShellQuote(e.path + "/" + f.word);
        for (const auto& c : e.commands)
            descendArms +=
                fmt::format("            case {}\n                set cmdpath {}\n",
                            ShellQuote(e.path + "/" + c.word), ShellQuote(e.path + " " + c.word));
    }
    std::string p = fishPrefix(root);
    // `commandline -opc` leaves out the word being completed, and the range from 2 drops the
    // program name, as fish counts from 1. `set -g` makes the results outlive the function. With
    // no value flags the case gets '', which matches nothing, because the tested text always holds
    // a slash. In "${p}_cmdpath" the dollar sign is literal and only {p} is replaced.
    return fmt::format(
        R"(function {p}_walk
    set -l tokens (commandline -opc)
    set -l cmdpath {root}
    set -l skip 0
    set -l positional 0
    for word in $tokens[2..-1]
        if test $skip -eq 1
            set skip 0
            continue
        end
        if test "$word" = "--"
            set positional 1
            break
        end
        if string match -q -- '-*' $word
            if not string match -q -- '*=*' $word
                switch "$cmdpath/$word"
                    case {valueArms}
                        set skip 1
                end
            end
            continue
        end
        test $positional -eq 1; and continue
        switch "$cmdpath/$word"
{descendArms}            case '*'
                set positional 1
        end
    end
    set -g {p}_cmdpath $cmdpath
    set -g {p}_positional $positional
end

function {p}_path_is
    {p}_walk
    test "${p}_cmdpath" = "$argv[1]"
end

function {p}_command_at
    {p}_walk
    test "${p}_cmdpath" = "$argv[1]"; and test ${p}_positional -eq 0
end

# The values the program offers for a flag ("" for the positional word).
function {p}_offer
    {p}_walk
    set -l program (commandline -opc)[1]
    $program {request} -- "${p}_cmdpath" "$argv[1]" 2>/dev/null
end
)",
        fmt::arg("p", p), fmt::arg("request", kCompletionRequest),
        fmt::arg("root", ShellQuote(root.path())),
        fmt::arg("valueArms", valueArms.empty() ? " ''" : valueArms),
        fmt::arg("descendArms", descendArms));
}

}  // namespace

std::string FishCompletion(const Command& root, bool descriptions) {
    auto entries = CompletionEntries(root);
    std::string p = fishPrefix(root);
    std::string out = fmt::format(
        "# fish completion for {0}\n# Load it in the current shell with:  {0} completion fish | "
        "source\n\n",
        root.name());
    out += walker(root, entries) + "\n";
    auto desc = [&](const std::string& d) {
        return descriptions && !d.empty() ? " -d " + ShellQuote(d) : std::string();
    };
    for (const auto& e : entries) {
        // Quoted twice: the path inside the condition, then the condition as one argument of -n.
        // For "velto auth" this gives '__velto_command_at '\''velto auth'\'''. The quotes around
        // "(..._offer ...)" put off running the program until Tab is pressed.
        if (e.offersArgs)
            out += fmt::format("complete -c {} -n {} -f -a {}\n", root.name(),
                               ShellQuote(p + "_command_at " + ShellQuote(e.path)),
                               ShellQuote("(" + p + "_offer \"\")"));
        // Sub-commands use `_command_at`, which fails once a positional word was seen. Flags below
        // use `_path_is`, which ignores that, since they may stand anywhere.
        for (const auto& c : e.commands)
            out += fmt::format("complete -c {} -n {} -f -a {}{}\n", root.name(),
                               ShellQuote(p + "_command_at " + ShellQuote(e.path)),
                               ShellQuote(c.word), desc(c.description));
        for (const auto& f : e.flags) {
            bool isLong = f.word.starts_with("--");
            // One-letter forms are listed together with their long form.
            if (!isLong) continue;
            // -l takes the name without dashes, so "--name" is cut to "name".
            std::string line = fmt::format("complete -c {} -n {} -l {}", root.name(),
                                           ShellQuote(p + "_path_is " + ShellQuote(e.path)),
                                           ShellQuote(f.word.substr(2)));
            if (f.shorthand) line += " -s " + ShellQuote(std::string(1, f.shorthand));
            // -r tells fish that a value must follow. File names stay on offer for it unless the
            // next line adds -f along with the program's own values.
            if (f.takesValue) line += " -r";
            if (f.offersValues) line += " -f -a " + ShellQuote("(" + p + "_offer " + f.word + ")");
            out += line + desc(f.description) + "\n";
        }
    }
    return out;
}

}  // namespace velto::cli
