/*
 * Writes the bash completion script, and the word walk that the zsh script shares. The tree is
 * first flattened into entries, which become case arms with quoted keys, and these are pasted into
 * fixed shell text. When the user presses Tab, the script walks the typed words to find the
 * command path, then offers flag values, flags or sub-commands for it. Names come from lists fixed
 * in the script; the program is run only for values it offers itself.
 */
#include <fmt/format.h>

#include "cli/completion.hpp"

namespace velto::cli {
namespace {

// Joined by blanks because `compgen -W` splits its word list there.
std::string words(const std::vector<CompletionEntry::Item>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : " ") + i.word;
    return out;
}

// The case arms shared by the bash and zsh walkers: descending into a
// sub-command, and flags whose value is the next word.
std::string descendArms(const std::vector<CompletionEntry>& entries, std::string_view indent) {
    // The key joins path and word, so the same word can lead to different places. For "docs" under
    // "velto" the arm is: 'velto/docs') cmdpath='velto docs' ;;
    std::string out;
    for (const auto& e : entries)
        for (const auto& c : e.commands)
            out += fmt::format("{}{}) cmdpath={} ;;\n", indent, ShellQuote(e.path + "/" + c.word),
                               ShellQuote(e.path + " " + c.word));
    return out;
}

std::string valueFlagArms(const std::vector<CompletionEntry>& entries, std::string_view indent) {
    // Long and one-letter forms are separate items, so each gets an arm. A value attached to its
    // flag, as in "-nvalue", matches no arm, and the next word is rightly not skipped.
    std::string out;
    for (const auto& e : entries)
        for (const auto& f : e.flags)
            if (f.takesValue)
                out += fmt::format("{}{}) skip=1 ;;\n", indent, ShellQuote(e.path + "/" + f.word));
    return out;
}

}  // namespace

// The walk over the words before the cursor, in the common subset of bash
// and zsh; `first` is the index of the first word after the program name.
std::string ShellWalk(const Command& root, std::string_view first, std::string_view wordExpr) {
    auto entries = CompletionEntries(root);
    // The surrounding script must set `cword` before this text. The loop stops short of it, so the
    // word being completed is never walked. With a text flag --name, "velto docs --name" and the
    // cursor on word 3: word 1 sets cmdpath to 'velto docs', word 2 sets skip=1, and the loop ends
    // with skip still set, so a value is being completed. Skip is tested first, so even "--"
    // counts as a value there.
    return fmt::format(
        R"(    local cmdpath={root} word i skip=0 positional=0
    for ((i = {first}; i < cword; i++)); do
        word="{wordExpr}"
        if ((skip)); then skip=0; continue; fi
        if [[ $word == -- ]]; then positional=1; skip=0; break; fi
        if [[ $word == -* ]]; then
            if [[ $word != *=* ]]; then
                case "$cmdpath/$word" in
{valueArms}                esac
            fi
            continue
        fi
        ((positional)) && continue
        case "$cmdpath/$word" in
{descendArms}            *) positional=1 ;;
        esac
    done
)",
        fmt::arg("root", ShellQuote(root.path())), fmt::arg("first", first),
        fmt::arg("wordExpr", wordExpr),
        fmt::arg("valueArms", valueFlagArms(entries, "                    ")),
        fmt::arg("descendArms", descendArms(entries, "            ")));
}

std::string BashCompletion(const Command& root) {
    auto entries = CompletionEntries(root);
    std::string lists;
    for (const auto& e : entries)
        lists += fmt::format("        {}) commands={}; flags={} ;;\n", ShellQuote(e.path),
                             ShellQuote(words(e.commands)), ShellQuote(words(e.flags)));
    std::string fn = CompletionFunctionName(root);
    // Runs the program by the name the user typed. Doubled braces come out of the formatting as
    // single ones.
    const std::string ask = fmt::format("\"${{COMP_WORDS[0]}}\" {} --", kCompletionRequest);
    std::string valueCase, argsCase;
    // The whole case is left out when there are no patterns, since an arm without a pattern is a
    // shell syntax error. The patterns are already quoted.
    if (auto patterns = OfferedValuePatterns(entries); !patterns.empty())
        valueCase = fmt::format(
            "        case \"$cmdpath/${{COMP_WORDS[cword-1]}}\" in\n"
            "            {}) COMPREPLY=($(compgen -W \"$({} \"$cmdpath\" "
            "\"${{COMP_WORDS[cword-1]}}\" 2>/dev/null)\" -- \"$cur\")) ;;\n"
            "        esac\n",
            patterns, ask);
    // The program's values replace `commands` for these paths, so the line that follows in the
    // script filters them as it would sub-commands. The empty second argument asks for the
    // positional word.
    if (auto patterns = OfferedArgsPatterns(entries); !patterns.empty())
        argsCase = fmt::format(
            "        case \"$cmdpath\" in\n"
            "            {}) commands=\"$({} \"$cmdpath\" '' 2>/dev/null)\" ;;\n"
            "        esac\n",
            patterns, ask);
    // When COMPREPLY stays empty, `-o default` lets bash complete file names. This serves flag
    // values the program does not offer and words after the first positional one.
    return fmt::format(
        R"(# bash completion for {name}
# Load it in the current shell with:  source <({name} completion bash)

{fn}() {{
    local cword=$COMP_CWORD
    local cur="${{COMP_WORDS[COMP_CWORD]}}"
{walk}    COMPREPLY=()
    # The word after a flag that takes a value: the values the program
    # offers, else let the shell complete files.
    if ((skip)); then
{valueCase}        return 0
    fi
    local commands="" flags=""
    case "$cmdpath" in
{lists}    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$flags" -- "$cur"))
    elif ((!positional)); then
{argsCase}        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return 0
}}

complete -o default -F {fn} {name}
)",
        fmt::arg("name", root.name()), fmt::arg("fn", fn),
        fmt::arg("walk", ShellWalk(root, "1", "${COMP_WORDS[i]}")), fmt::arg("lists", lists),
        fmt::arg("valueCase", valueCase), fmt::arg("argsCase", argsCase));
}

}  // namespace velto::cli
