/*
 * Builds a command tree and answers questions about it. A child added with addCommand belongs to
 * its parent and points back to it, so names, paths and the root are worked out on request by
 * following these links, and availability by going down them. Flags are plain values that hold raw
 * pointers to the caller's variables: a copy of a flag still writes to the same variable, which
 * must live as long as any flag bound to it is used.
 */
#include "cli/command.hpp"

#include <algorithm>

#include "cli/help.hpp"
#include "cli/text.hpp"
#include "console/console.hpp"

namespace velto::cli {

// Const because it writes through the pointers and leaves the flag itself alone. A null target is
// skipped, which lets a help flag made without a target exist only to be described.
void Flag::resetToDefault() const {
    if (boolTarget) *boolTarget = boolDefault;
    if (textTarget) *textTarget = textDefault;
    if (listTarget) *listTarget = listDefault;
}

std::string Flag::defaultText() const {
    switch (kind) {
        case FlagKind::Bool:
            // False is the zero value, so only a default of true gives a text.
            return boolDefault ? "true" : "";
        case FlagKind::Text:
            return textDefault.empty() ? "" : GoQuote(textDefault);
        case FlagKind::List:
            return listDefault.empty() ? "" : "[" + JoinCsv(listDefault) + "]";
    }
    // The switch handles every named kind; this return covers a value outside the enum.
    return "";
}

namespace {

// The parts every kind of flag has; the constructors below add the binding.
Flag flagOf(std::string name, char shorthand, FlagKind kind, std::string help) {
    Flag f;
    f.name = std::move(name);
    f.shorthand = shorthand;
    f.kind = kind;
    f.help = std::move(help);
    return f;
}

}  // namespace

Flag BoolFlag(std::string name, char shorthand, bool* target, bool def, std::string help) {
    Flag f = flagOf(std::move(name), shorthand, FlagKind::Bool, std::move(help));
    f.boolTarget = target;
    f.boolDefault = def;
    return f;
}

Flag TextFlag(std::string name, char shorthand, std::string* target, std::string def,
              std::string help) {
    Flag f = flagOf(std::move(name), shorthand, FlagKind::Text, std::move(help));
    f.textTarget = target;
    f.textDefault = std::move(def);
    return f;
}

Flag ListFlag(std::string name, char shorthand, std::vector<std::string>* target,
              std::vector<std::string> def, std::string help) {
    Flag f = flagOf(std::move(name), shorthand, FlagKind::List, std::move(help));
    f.listTarget = target;
    f.listDefault = std::move(def);
    return f;
}

Streams ConsoleStreams() {
    return Streams{console::WriteOut, console::WriteErr};
}

void Invocation::printHelp() const {
    streams.out(HelpText(command));
}

// The error is passed on unchanged; the mark set through the pointer is all that tells it from an
// ordinary handler error. A handler therefore has to return this result, not just call the
// function.
Status Invocation::usageError(Error err) const {
    if (failedUsage) *failedUsage = true;
    return std::unexpected(std::move(err));
}

Command::Command(std::string use, std::string shortText, std::string longText)
    : m_use(std::move(use)), m_short(std::move(shortText)), m_long(std::move(longText)) {}

Command& Command::setHandler(Handler handler) {
    m_handler = std::move(handler);
    return *this;
}

Command& Command::setArgs(ArgsRule rule) {
    m_args = rule;
    return *this;
}

Command& Command::setHidden(bool hidden) {
    m_hidden = hidden;
    return *this;
}

Command& Command::setHandlerErrorsShowUsage(bool show) {
    m_handlerErrorsShowUsage = show;
    return *this;
}

Command& Command::setWordsRefused(WordsRefused then) {
    m_wordsRefused = std::move(then);
    return *this;
}

Command& Command::setArgsCompletion(ArgsCompletion complete) {
    m_argsCompletion = std::move(complete);
    return *this;
}

// The default is written at once, so the variable must already exist and loses what it held
// before. When two flags share a variable, the one added last decides its starting value.
Command& Command::addFlag(Flag flag) {
    flag.resetToDefault();
    m_flags.push_back(std::move(flag));
    return *this;
}

// Returns the child, unlike the setters, so chained calls go on below it. `child` must not be
// null. The reference stays valid when more children are added, because the vector moves only the
// owning pointers. Commands cannot be copied or moved, which keeps the back pointer right.
Command& Command::addCommand(std::unique_ptr<Command> child) {
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return *m_children.back();
}

const Command& Command::root() const {
    const Command* c = this;
    while (c->m_parent) c = c->m_parent;
    return *c;
}

std::string Command::name() const {
    // Without a blank, find gives npos and substr takes the whole text: "help [command]" and
    // "help" both give "help".
    auto end = m_use.find(' ');
    return m_use.substr(0, end);
}

std::string Command::path() const {
    if (!m_parent) return name();
    return m_parent->path() + " " + name();
}

// Calls itself through hasAvailableSubCommands, down the tree. Hiding a command also takes its
// branch out of its parent's count, and a group without a handler is unavailable once all its
// children are.
bool Command::available() const {
    if (m_hidden) return false;
    return runnable() || hasAvailableSubCommands();
}

bool Command::hasAvailableSubCommands() const {
    return std::ranges::any_of(m_children, [](const auto& c) { return c->available(); });
}

// The pointers are borrowed from the tree. The stable sort keeps children of equal name in the
// order they were added, the order in which findSubCommand looks for them.
std::vector<const Command*> Command::subCommands() const {
    std::vector<const Command*> out;
    for (const auto& c : m_children) out.push_back(c.get());
    std::ranges::stable_sort(out, {}, [](const Command* c) { return c->name(); });
    return out;
}

const Command* Command::findSubCommand(std::string_view name) const {
    for (const auto& c : m_children)
        if (c->name() == name) return c.get();
    return nullptr;
}

// An empty list gives this command itself. The first name that is not found ends the search, so no
// partial match is returned.
const Command* Command::findPath(const std::vector<std::string>& names) const {
    const Command* c = this;
    for (const auto& n : names) {
        c = c->findSubCommand(n);
        if (!c) return nullptr;
    }
    return c;
}

// Only describes the flag: unlike addFlag, it does not write the default to `target`, so the
// caller sets its starting value.
Flag Command::helpFlag(bool* target) const {
    // The one-letter form is left out when the command uses "h" itself.
    bool shortTaken =
        std::ranges::any_of(m_flags, [](const Flag& f) { return f.shorthand == 'h'; });
    Flag f = BoolFlag("help", shortTaken ? '\0' : 'h', target, false, "help for " + name());
    return f;
}

std::vector<Flag> Command::allFlags(bool* helpTarget) const {
    std::vector<Flag> out = m_flags;
    // A command's own "help" flag replaces the standard one, and `helpTarget` is then bound to
    // nothing.
    bool ownHelp = std::ranges::any_of(m_flags, [](const Flag& f) { return f.name == "help"; });
    if (!ownHelp) out.push_back(helpFlag(helpTarget));
    std::ranges::stable_sort(out, {}, &Flag::name);
    return out;
}

}  // namespace velto::cli
