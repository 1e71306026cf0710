/*
 * Builds the manual pages of a command tree as plain data, without any roff. CommandManPages
 * starts collect at the root, which adds the page of a command and then those of its children,
 * depth first. Usage lines, value names and flag descriptions come from the help functions, so
 * both show the same words. One filter, listedChildren, serves the index, the cross references and
 * the descent, so a hidden command takes its whole subtree with it.
 */
#include "cli/manual.hpp"

#include "cli/help.hpp"

namespace velto::cli {
namespace {

std::vector<const Command*> listedChildren(const Command& command) {
    std::vector<const Command*> out;
    for (const Command* c : command.subCommands())
        if (!c->hidden()) out.push_back(c);
    return out;
}

// Every command below `command` that does something of its own (groups
// only list theirs), named by its path from there, so that the program's
// own page is an index of everything it can do.
void addCommandItems(const Command& command, const std::string& prefix, std::vector<ManItem>& out) {
    // If "docs" holds "init" and "publish", the root's page lists "docs init" and "docs publish"
    // but not "docs". A command whose children are all hidden counts as a leaf and is listed.
    for (const Command* c : listedChildren(command)) {
        std::string name = prefix.empty() ? c->name() : prefix + " " + c->name();
        if (listedChildren(*c).empty())
            out.push_back({{name}, "", c->shortText()});
        else
            addCommandItems(*c, name, out);
    }
}

ManSection optionsSection(const Command& command) {
    ManSection s{"OPTIONS", "", {}};
    for (const Flag& f : command.allFlags()) {
        if (f.hidden) continue;
        ManItem i{{}, ValueName(f), FlagDescription(f)};
        // The std::string is needed: adding a char to a plain literal would move the pointer
        // instead of joining text.
        if (f.shorthand) i.names.push_back(std::string("-") + f.shorthand);
        i.names.push_back("--" + f.name);
        s.items.push_back(std::move(i));
    }
    return s;
}

std::vector<ManSynopsis> synopsis(const Command& command) {
    std::vector<ManSynopsis> out;
    std::string path = command.path();
    if (command.runnable()) {
        std::string line = UseLine(command);
        // The usage line must begin with the path, which is cut off together with one space. For
        // "velto docs [flags]" the path has 10 characters, so the arguments start at 11.
        out.push_back({path, line.size() > path.size() ? line.substr(path.size() + 1) : ""});
    }
    if (command.hasAvailableSubCommands()) out.push_back({path, "[command]"});
    return out;
}

ManPage page(const Command& command, const ManContext& context) {
    ManPage p;
    p.name = ManPageName(command);
    p.summary = command.shortText();
    p.synopsis = synopsis(command);
    p.description = command.longText().empty() ? command.shortText() : command.longText();
    ManSection commands{"COMMANDS", "", {}};
    addCommandItems(command, "", commands.items);
    // A leaf command gets no COMMANDS heading, while OPTIONS is added even without items.
    if (!commands.items.empty()) p.sections.push_back(std::move(commands));
    p.sections.push_back(optionsSection(command));
    // Copied, not moved, because the same context serves every page.
    p.sections.insert(p.sections.end(), context.sections.begin(), context.sections.end());
    // The program's page, the parent's and the sub-commands' pages.
    if (command.parent() && command.parent()->parent())
        p.seeAlso.push_back(ManPageName(command.root()));
    // For a direct child of the root this is the program's page. The test above needs a
    // grandparent, so that page is not named twice.
    if (command.parent()) p.seeAlso.push_back(ManPageName(*command.parent()));
    for (const Command* c : listedChildren(command)) p.seeAlso.push_back(ManPageName(*c));
    p.seeAlso.insert(p.seeAlso.end(), context.seeAlso.begin(), context.seeAlso.end());
    return p;
}

void collect(const Command& command, const ManContext& context, std::vector<ManPage>& out) {
    out.push_back(page(command, context));
    for (const Command* c : listedChildren(command)) collect(*c, context, out);
}

}  // namespace

// Used for page names and for references alike, so the two match.
std::string ManPageName(const Command& command) {
    std::string name = command.path();
    for (char& c : name)
        if (c == ' ') c = '-';
    return name;
}

// The root gets a page even when hidden, since the filter looks only at children.
std::vector<ManPage> CommandManPages(const Command& root, const ManContext& context) {
    std::vector<ManPage> out;
    collect(root, context, out);
    return out;
}

}  // namespace velto::cli
