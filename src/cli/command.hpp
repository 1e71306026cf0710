#pragma once

// A command tree declared as data: each command has its usage line, texts,
// flags bound to variables, a rule for its positional words, an optional
// handler and sub-commands. The tree knows nothing about the program it
// describes; the program builds it at start-up and hands it to Execute.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::cli {

// The kinds of value a flag takes.
enum class FlagKind { Bool, Text, List };

// One flag of a command, bound to the variable the parser sets.
struct Flag {
    std::string name;       // long name, without the dashes
    char shorthand = '\0';  // one-letter name, or '\0' for none
    FlagKind kind = FlagKind::Bool;
    std::string help;
    bool hidden = false;
    // The values completion offers for a flag that takes one (none: the
    // shell completes file names).
    std::vector<std::string> choices;

    // Exactly one target is set, matching the kind.
    bool* boolTarget = nullptr;
    std::string* textTarget = nullptr;
    std::vector<std::string>* listTarget = nullptr;

    bool boolDefault = false;
    std::string textDefault;
    std::vector<std::string> listDefault;

    // Write the default value into the bound variable.
    void resetToDefault() const;
    // The default as help shows it; empty when the default is the zero value.
    std::string defaultText() const;
};

// Make a boolean flag ("--name", "--name=false").
Flag BoolFlag(std::string name, char shorthand, bool* target, bool def, std::string help);
// Make a text flag ("--name value", "--name=value", "-n value", "-nvalue").
Flag TextFlag(std::string name, char shorthand, std::string* target, std::string def,
              std::string help);
// Make a comma-separated list flag: its first use replaces the default, later
// uses append, and an empty value gives an empty list.
Flag ListFlag(std::string name, char shorthand, std::vector<std::string>* target,
              std::vector<std::string> def, std::string help);

// Which positional words a command accepts.
struct ArgsRule {
    enum class Kind { Any, None, Exactly };
    Kind kind = Kind::Any;
    int count = 0;

    // Any number of words (the default).
    static ArgsRule Any() { return {Kind::Any, 0}; }
    // No words: the first one is reported as an unknown command.
    static ArgsRule None() { return {Kind::None, 0}; }
    // Exactly n words.
    static ArgsRule Exactly(int n) { return {Kind::Exactly, n}; }
};

// Where the parser and handlers write; the console by default.
struct Streams {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};

// Streams that write to standard output and standard error.
Streams ConsoleStreams();

class Command;

// What a handler gets: the command that was selected, its positional words
// and the streams to write to.
struct Invocation {
    const Command& command;
    const std::vector<std::string>& args;
    const Streams& streams;
    // Where a handler may put the exit status of a successful run, when it
    // is not 0 (null when the caller takes none).
    int* exitStatus = nullptr;
    // Set by usageError (null when the caller takes no such mark).
    bool* failedUsage = nullptr;

    // Write the selected command's help to the output stream.
    void printHelp() const;
    // Return `err` as a usage error (a flag value the handler refuses): it is
    // followed by the usage text also for a command whose handler errors are
    // not (see Command::setHandlerErrorsShowUsage).
    Status usageError(Error err) const;
};

// The words completion offers for a command's positional word, asked for
// when the user presses Tab (so they may come from files, like stored names).
using ArgsCompletion = std::function<std::vector<std::string>()>;

// A command's action; its error is reported by the parser and returned.
using Handler = std::function<Status(const Invocation&)>;

// Told of words the parser refused for a command (a flag it does not know, a
// value it cannot take, the wrong number of positional words), after the
// parser reported them: the command's words and the error.
using WordsRefused = std::function<void(const std::vector<std::string>& words, const Error& error)>;

class Command {
public:
    // `use` is the usage line; its first word is the command's name.
    Command(std::string use, std::string shortText, std::string longText = {});
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Builders; each returns the command itself.
    Command& setHandler(Handler handler);
    Command& setArgs(ArgsRule rule);
    Command& setHidden(bool hidden);
    // Whether an error the handler returns is reported as a usage error:
    // "Error: <text>" and the usage text (the default), or only by the final
    // report. Errors of the parser and of the positional-word rule always
    // show the usage text.
    Command& setHandlerErrorsShowUsage(bool show);
    // What to do beside the parser's report when the command's words are
    // refused (a command that promises a document on every way out writes
    // it there).
    Command& setWordsRefused(WordsRefused then);
    // What completion offers for the positional word.
    Command& setArgsCompletion(ArgsCompletion complete);
    // Add a flag and write its default into the bound variable.
    Command& addFlag(Flag flag);
    // Add a sub-command and return it.
    Command& addCommand(std::unique_ptr<Command> child);

    const std::string& use() const { return m_use; }
    const std::string& shortText() const { return m_short; }
    const std::string& longText() const { return m_long; }
    const ArgsRule& args() const { return m_args; }
    const Handler& handler() const { return m_handler; }
    bool hidden() const { return m_hidden; }
    bool handlerErrorsShowUsage() const { return m_handlerErrorsShowUsage; }
    const WordsRefused& wordsRefused() const { return m_wordsRefused; }
    const ArgsCompletion& argsCompletion() const { return m_argsCompletion; }
    const Command* parent() const { return m_parent; }
    const Command& root() const;

    // The first word of the usage line.
    std::string name() const;
    // The names from the root down to this command, separated by blanks.
    std::string path() const;
    // True when the command has a handler.
    bool runnable() const { return static_cast<bool>(m_handler); }
    // Listed and suggested: not hidden, and runnable or with listed sub-commands.
    bool available() const;
    bool hasSubCommands() const { return !m_children.empty(); }
    bool hasAvailableSubCommands() const;

    // Sub-commands in name order.
    std::vector<const Command*> subCommands() const;
    // The sub-command with this name, or null.
    const Command* findSubCommand(std::string_view name) const;
    // The command reached by a path of names below this one, or null.
    const Command* findPath(const std::vector<std::string>& names) const;

    // The command's own flags in declaration order (without help).
    const std::vector<Flag>& flags() const { return m_flags; }
    // The help flag every command has; its target is `target` (may be null).
    Flag helpFlag(bool* target = nullptr) const;
    // Own flags plus help, sorted by long name, as help lists them.
    std::vector<Flag> allFlags(bool* helpTarget = nullptr) const;

private:
    std::string m_use;
    std::string m_short;
    std::string m_long;
    ArgsRule m_args;
    Handler m_handler;
    bool m_hidden = false;
    bool m_handlerErrorsShowUsage = true;
    WordsRefused m_wordsRefused;
    ArgsCompletion m_argsCompletion;
    const Command* m_parent = nullptr;
    std::vector<Flag> m_flags;
    std::vector<std::unique_ptr<Command>> m_children;
};

}  // namespace velto::cli
