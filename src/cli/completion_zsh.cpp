/*
 * Builds the zsh completion script for a command tree and returns it as one text. Each command
 * path becomes a case branch that fills two shell arrays, its commands and its flags, and the
 * script then picks one of them by the word under the cursor. Where the program itself can offer
 * values or names, extra case blocks call it back at completion time. The text from ShellWalk goes
 * in before every test of skip, positional and cmdpath, so it has to keep that place.
 */
#include <fmt/format.h>

#include "cli/completion.hpp"

namespace velto::cli {
namespace {

// "word:description" for _describe, colons in the word escaped.
std::string describeItem(const CompletionEntry::Item& item, bool descriptions) {
    // _describe ends the word at the first bare colon, so "a:b" with the text "x" has to become
    // "a\:b:x". Colons in the description come after that point and stay as they are.
    std::string word;
    for (char c : item.word) {
        if (c == ':') word += '\\';
        word += c;
    }
    if (!descriptions || item.description.empty()) return ShellQuote(word);
    return ShellQuote(word + ":" + item.description);
}

// Each item is already quoted, so a space in a description does not split it. An empty list gives
// "()".
std::string array(const std::vector<CompletionEntry::Item>& items, bool descriptions) {
    std::string out = "(";
    for (std::size_t k = 0; k < items.size(); ++k)
        out += (k ? " " : "") + describeItem(items[k], descriptions);
    return out + ")";
}

}  // namespace

std::string ZshCompletion(const Command& root, bool descriptions) {
    std::string lists;
    for (const auto& e : CompletionEntries(root))
        lists += fmt::format("        {}) commands={}; flags={} ;;\n", ShellQuote(e.path),
                             array(e.commands, descriptions), array(e.flags, descriptions));
    std::string fn = CompletionFunctionName(root);
    const auto entries = CompletionEntries(root);
    // The program's answer, one value a line, as an array.
    const std::string ask =
        fmt::format("(${{(f)\"$(\"${{words[1]}}\" {} -- \"$cmdpath\"", kCompletionRequest);
    std::string valueCase, argsCase;
    // Keyed by command path, a slash and the word before the cursor. A match returns even when the
    // program offers nothing, so file names are not mixed in. Without patterns the block is left
    // out, as a branch needs one.
    if (auto patterns = OfferedValuePatterns(entries); !patterns.empty())
        valueCase = fmt::format(
            "        case \"$cmdpath/${{words[CURRENT-1]}}\" in\n"
            "            {})\n"
            "                local -a values\n"
            "                values={} \"${{words[CURRENT-1]}}\" 2>/dev/null)\"}})\n"
            "                _describe -t values 'value' values\n"
            "                return ;;\n"
            "        esac\n",
            patterns, ask);
    // Unlike the value block, this passes '' for the flag and falls through to _files when no
    // names come back. It applies only while positional is zero.
    if (auto patterns = OfferedArgsPatterns(entries); !patterns.empty())
        argsCase = fmt::format(
            "        if ((!positional)); then\n"
            "            case \"$cmdpath\" in\n"
            "                {})\n"
            "                    local -a names\n"
            "                    names={} '' 2>/dev/null)\"}})\n"
            "                    if ((${{#names}})); then\n"
            "                        _describe -t names 'name' names\n"
            "                        return\n"
            "                    fi ;;\n"
            "            esac\n"
            "        fi\n",
            patterns, ask);
    // Shell braces are doubled for fmt, while inserted texts are pasted unchanged. The lists and
    // both case blocks are empty or end in a line break, which is why their placeholders share a
    // line with the code that follows. The walk starts at "2" because zsh counts words from 1 and
    // the first is the program.
    return fmt::format(
        R"(#compdef {name}
# zsh completion for {name}
# Load it in the current shell with:  source <({name} completion zsh)

{fn}() {{
    local cword=$CURRENT
    local cur="${{words[CURRENT]}}"
{walk}    if ((skip)); then
{valueCase}        _files
        return
    fi
    local -a commands flags
    case "$cmdpath" in
{lists}    esac
    if [[ $cur == -* ]]; then
        _describe -t flags 'flag' flags
    elif ((!positional && ${{#commands}})); then
        _describe -t commands 'command' commands
    else
{argsCase}        _files
    fi
}}

# Autoloaded from $fpath as _{name}, the file body is the completion call;
# sourced, it registers the function.
if [ "$funcstack[1]" = "_{name}" ]; then
    {fn} "$@"
else
    compdef {fn} {name}
fi
)",
        fmt::arg("name", root.name()), fmt::arg("fn", fn),
        fmt::arg("walk", ShellWalk(root, "2", "${words[i]}")), fmt::arg("lists", lists),
        fmt::arg("valueCase", valueCase), fmt::arg("argsCase", argsCase));
}

}  // namespace velto::cli
