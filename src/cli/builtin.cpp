/*
 * Builds the commands a program gets besides its own: help, the completion scripts for four
 * shells, and a hidden command that those scripts call back. The two Add functions hang them on
 * the root, which then owns them. The handlers look the root up again from the invocation when
 * they run, so they work on the command tree as it is then, including commands added later. Values
 * that cannot be written into a script are answered by `offeredValues`, one on each line.
 */
#include "cli/builtin.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cli/completion.hpp"
#include "cli/find.hpp"
#include "cli/help.hpp"

namespace velto::cli {
namespace {

// "[`a` `b`]": the words of an unknown help topic.
std::string topicList(const std::vector<std::string>& words) {
    std::string out = "[";
    for (std::size_t k = 0; k < words.size(); ++k) out += (k ? " `" : "`") + words[k] + "`";
    return out + "]";
}

// An unknown topic goes to the error stream with the root's usage, yet returns the same status as
// a topic that was found.
Status runHelp(const Invocation& inv) {
    const Command& root = inv.command.root();
    auto found = Find(root, inv.args);
    if (!found) {
        inv.streams.err(fmt::format("Unknown help topic {}\n", topicList(inv.args)));
        inv.streams.err(UsageText(root));
        return {};
    }
    inv.streams.out(HelpText(*found->command));
    return {};
}

using Generator = std::string (*)(const Command&, bool);

// Gives `BashCompletion`, which takes no choice about descriptions, the signature the table needs.
// The flag is therefore accepted for bash but changes nothing.
std::string bashGenerator(const Command& root, bool) {
    return BashCompletion(root);
}

struct Shell {
    const char* name;
    const char* title;
    // A format pattern, so literal braces must be doubled: "${{fpath[1]}}" is printed as
    // "${fpath[1]}". It is formatted when the commands are built, not when help is shown, so a bad
    // pattern throws as soon as `AddCompletionCommand` runs.
    const char* howTo;
    Generator generate;
};

// How to load each script; "{0}" stands for the program's name.
const Shell kShells[] = {
    {"bash", "bash",
     "To load completions in your current shell session:\n\n\tsource <({0} completion bash)\n\n"
     "To load completions for every new session, write the script to your bash completion\n"
     "folder, for example:\n\n\t{0} completion bash > ~/.local/share/bash-completion/"
     "completions/{0}\n",
     bashGenerator},
    {"zsh", "zsh",
     "To load completions in your current shell session:\n\n\tsource <({0} completion zsh)\n\n"
     "To load completions for every new session, write the script as _{0} into a folder of\n"
     "your $fpath, for example:\n\n\t{0} completion zsh > \"${{fpath[1]}}/_{0}\"\n",
     ZshCompletion},
    {"fish", "fish",
     "To load completions in your current shell session:\n\n\t{0} completion fish | source\n\n"
     "To load completions for every new session:\n\n\t{0} completion fish > "
     "~/.config/fish/completions/{0}.fish\n",
     FishCompletion},
    {"powershell", "powershell",
     "To load completions in your current shell session:\n\n\t{0} completion powershell | "
     "Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output of the above command\n"
     "to your powershell profile.\n",
     PowerShellCompletion},
};

std::unique_ptr<Command> shellCommand(const Command& root, const Shell& shell) {
    auto cmd = std::make_unique<Command>(
        shell.name, fmt::format("Generate the autocompletion script for {}", shell.title),
        fmt::format("Generate the autocompletion script for the {} shell.\n\n", shell.title) +
            fmt::format(fmt::runtime(shell.howTo), root.name()));
    // The flag's variable lives as long as the handler that reads it.
    auto noDescriptions = std::make_shared<bool>(false);
    // The flag writes through a raw pointer; the copy of the shared_ptr captured by the handler
    // below keeps its target alive after this function returns.
    cmd->addFlag(BoolFlag("no-descriptions", '\0', noDescriptions.get(), false,
                          "disable completion descriptions"));
    cmd->setArgs(ArgsRule::None());
    cmd->setHandler([noDescriptions, generate = shell.generate](const Invocation& inv) {
        // The flag is negative and the generator's parameter positive, hence the negation: without
        // the flag, descriptions are asked for.
        inv.streams.out(generate(inv.command.root(), !*noDescriptions));
        return Status{};
    });
    return cmd;
}

// The values completion offers after `path` (the command's names from the
// root, separated by blanks) for `flag` ("--name", "-n") or, when it is
// empty, for the positional word.
std::vector<std::string> offeredValues(const Command& root, std::string_view path,
                                       std::string_view flag) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        // Without the `min`, a last word with no blank after it would give npos, and `end + 1`
        // would wrap to 0 and start the loop again. For "velto  docs", `at` goes 0, 6, 7, 12: the
        // empty stretch at 6 is skipped and two names are kept.
        std::size_t end = std::min(path.find(' ', at), path.size());
        if (end > at) names.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    // The path must start with the root's own name, which is then dropped because `findPath`
    // starts below the root. A path of that name alone means the root itself.
    if (names.empty() || names.front() != root.name()) return {};
    names.erase(names.begin());
    const Command* command = names.empty() ? &root : root.findPath(names);
    if (!command) return {};
    if (flag.empty())
        return command->argsCompletion() ? command->argsCompletion()() : std::vector<std::string>{};
    for (const Flag& f : command->allFlags()) {
        // A shorthand of '\0' means the flag has none, so it must be ruled out before "-x" is
        // built and compared.
        const bool named =
            flag == "--" + f.name || (f.shorthand && flag == std::string{'-', f.shorthand});
        if (named) return f.choices;
    }
    return {};
}

}  // namespace

// The root's name is copied into the text here, so it must be set before the call.
void AddHelpCommand(Command& root) {
    auto help = std::make_unique<Command>(
        "help [command]", "Help about any command",
        fmt::format("Help provides help for any command in the application.\n"
                    "Simply type {} help [path to command] for full details.",
                    root.name()));
    help->setHandler(runHelp);
    root.addCommand(std::move(help));
}

void AddCompletionCommand(Command& root) {
    auto completion = std::make_unique<Command>(
        "completion", "Generate the autocompletion script for the specified shell",
        fmt::format("Generate the autocompletion script for {} for the specified shell.\n"
                    "See each sub-command's help for details on how to use the generated "
                    "script.\n",
                    root.name()));
    completion->setArgs(ArgsRule::None());
    // Each row of the table becomes a subcommand, so another shell needs only a row and a
    // generator.
    for (const Shell& shell : kShells) completion->addCommand(shellCommand(root, shell));
    root.addCommand(std::move(completion));

    // The scripts' question for values that only the program knows.
    auto request = std::make_unique<Command>(std::string(kCompletionRequest),
                                             "Print the values completion offers");
    request->setHidden(true);
    // Takes the command path as one argument and, optionally, the flag as a second. Any other
    // count prints nothing and still succeeds, as does an unknown path, so a shell in the middle
    // of completing sees no error text.
    request->setHandler([](const Invocation& inv) {
        // An empty flag may not arrive at all (older PowerShell drops it).
        if (inv.args.empty() || inv.args.size() > 2) return Status{};
        const std::string_view flag = inv.args.size() == 2 ? inv.args[1] : std::string_view();
        std::string out;
        // The newline is the separator, so an offered value must not contain one.
        for (const auto& value : offeredValues(inv.command.root(), inv.args[0], flag))
            out += value + "\n";
        inv.streams.out(out);
        return Status{};
    });
    root.addCommand(std::move(request));
}

}  // namespace velto::cli
