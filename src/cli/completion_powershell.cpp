/*
 * Writes the PowerShell completion script. The entries become hash tables keyed by command path or
 * by "path/word", and a fixed script block looks things up in them. On Tab the block walks the
 * typed words to find the path, picks candidates as pairs of word and description, and filters
 * them by what has been typed so far. Values the program offers are fetched by running it and put
 * into the same pair form.
 */
#include <fmt/format.h>

#include "cli/completion.hpp"

namespace velto::cli {
namespace {

// A PowerShell single-quoted string ('' stands for one quote).
std::string psQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Each item becomes a pair, which the script reads as $c[0] and $c[1]. An empty list gives "@()".
std::string items(const std::vector<CompletionEntry::Item>& list, bool descriptions) {
    // A lone inner array needs the comma operator, or PowerShell flattens it.
    std::string out = list.size() == 1 ? "@(," : "@(";
    for (std::size_t k = 0; k < list.size(); ++k) {
        // The word stands in for a missing description because CompletionResult refuses an empty
        // tooltip.
        const auto& d =
            descriptions && !list[k].description.empty() ? list[k].description : list[k].word;
        out += fmt::format("{}@({}, {})", k ? ", " : "", psQuote(list[k].word), psQuote(d));
    }
    return out + ")";
}

}  // namespace

std::string PowerShellCompletion(const Command& root, bool descriptions) {
    std::string commands, flags, children, valueFlags, offered;
    for (const auto& e : CompletionEntries(root)) {
        // `offered` holds two sorts of key: a bare path for a positional word, and "path/flag" for
        // a flag value.
        if (e.offersArgs) offered += fmt::format("        {} = $true\n", psQuote(e.path));
        commands +=
            fmt::format("        {} = {}\n", psQuote(e.path), items(e.commands, descriptions));
        flags += fmt::format("        {} = {}\n", psQuote(e.path), items(e.flags, descriptions));
        // For "docs" under "velto" the line is 'velto/docs' = 'velto docs': the walk looks up the
        // key and takes the value as its new path.
        for (const auto& c : e.commands)
            children += fmt::format("        {} = {}\n", psQuote(e.path + "/" + c.word),
                                    psQuote(e.path + " " + c.word));
        // Only flags that take a value get a key. The walk tests for the key alone, so a switch is
        // left out rather than set to false.
        for (const auto& f : e.flags)
            if (f.takesValue)
                valueFlags += fmt::format("        {} = $true\n", psQuote(e.path + "/" + f.word));
        for (const auto& f : e.flags)
            if (f.offersValues)
                offered += fmt::format("        {} = $true\n", psQuote(e.path + "/" + f.word));
    }
    // Braces meant for PowerShell are doubled; single ones are placeholders. `$typed` keeps only
    // elements that end before the cursor, so the word being completed is not walked. If `$skip`
    // is still set after the loop, `$last` is the flag waiting for its value. `$ask` sees `$typed`
    // and `$cmdpath` because a called block can read its caller's variables, and its leading comma
    // keeps each pair whole in the pipeline. For a path in `$offered`, the program's values
    // replace the sub-commands.
    return fmt::format(
        R"(# powershell completion for {name}
# Load it in the current session with:  {name} completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName {qname} -ScriptBlock {{
    param($wordToComplete, $commandAst, $cursorPosition)
    $commands = @{{
{commands}    }}
    $flags = @{{
{flags}    }}
    $children = @{{
{children}    }}
    $valueFlags = @{{
{valueFlags}    }}
    # Flags and commands whose values the program itself offers.
    $offered = @{{
{offered}    }}
    # The words before the one being completed.
    $typed = @($commandAst.CommandElements | Where-Object {{ $_.Extent.EndOffset -lt $cursorPosition }} | ForEach-Object {{ $_.ToString() }})
    $cmdpath = {qroot}
    $skip = $false
    $positional = $false
    for ($i = 1; $i -lt $typed.Count; $i++) {{
        $word = $typed[$i]
        if ($skip) {{ $skip = $false; continue }}
        if ($word -eq '--') {{ $positional = $true; break }}
        if ($word.StartsWith('-')) {{
            if (-not $word.Contains('=') -and $valueFlags.ContainsKey("$cmdpath/$word")) {{ $skip = $true }}
            continue
        }}
        if ($positional) {{ continue }}
        if ($children.ContainsKey("$cmdpath/$word")) {{ $cmdpath = $children["$cmdpath/$word"] }} else {{ $positional = $true }}
    }}
    $ask = {{ param($flag) @(& $typed[0] {request} -- $cmdpath $flag 2>$null | ForEach-Object {{ ,@($_, $_) }}) }}
    $last = $typed[-1]
    if ($skip) {{
        if (-not $offered.ContainsKey("$cmdpath/$last")) {{ return }}
        $candidates = & $ask $last
    }} elseif ($wordToComplete.StartsWith('-')) {{
        $candidates = $flags[$cmdpath]
    }} elseif (-not $positional) {{
        $candidates = $commands[$cmdpath]
        if ($offered.ContainsKey($cmdpath)) {{ $candidates = & $ask '' }}
    }} else {{
        return
    }}
    foreach ($c in $candidates) {{
        if ($c[0] -like "$wordToComplete*") {{
            [System.Management.Automation.CompletionResult]::new($c[0], $c[0], 'ParameterValue', $c[1])
        }}
    }}
}}
)",
        fmt::arg("name", root.name()), fmt::arg("qname", psQuote(root.name())),
        fmt::arg("qroot", psQuote(root.path())), fmt::arg("commands", commands),
        fmt::arg("flags", flags), fmt::arg("children", children),
        fmt::arg("valueFlags", valueFlags), fmt::arg("offered", offered),
        fmt::arg("request", kCompletionRequest));
}

}  // namespace velto::cli
