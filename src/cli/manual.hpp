#pragma once

// Manual pages in the roff "man" macros, and one page per command of a tree.
// The command pages are built from the same declarations that drive help and
// completion (usage lines, texts, flags), so they cannot drift from the
// program; a new command gets its page without any change here.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace velto::cli {

// One definition of a section: the names it defines (a flag's forms, a
// variable, a file, an exit status), an optional argument, and its text.
struct ManItem {
    std::vector<std::string> names;
    std::string argument;
    std::string text;
};

// A section of a page: its paragraphs, then its definitions.
struct ManSection {
    std::string title;  // "ENVIRONMENT"
    std::string text;
    std::vector<ManItem> items;
};

// A usage line of the synopsis: the command in bold, then its arguments.
struct ManSynopsis {
    std::string command;    // "velto docs publish"
    std::string arguments;  // "[flags]"
};

// One page of the manual: of section 1 (commands) unless it says otherwise.
struct ManPage {
    std::string name;     // "velto-docs-publish"
    std::string summary;  // the NAME line's text after the dash
    std::vector<ManSynopsis> synopsis;
    std::string description;
    std::vector<ManSection> sections;  // after the description, in order
    // Page names of section 1, or names with their section ("velto.yaml(5)").
    std::vector<std::string> seeAlso;
    int section = 1;
    std::string sectionTitle = "User Commands";
};

// What a program says on every page of its commands beyond the command.
struct ManContext {
    std::vector<ManSection> sections;  // ENVIRONMENT, FILES, EXIT STATUS
    std::vector<std::string> seeAlso;  // other programs' pages
};

// The roff source of a page; `footer` names the program and its version.
// Texts are plain: paragraphs are separated by an empty line, and a
// paragraph whose lines all start with a tab is shown as written (commands
// to type). Everything is escaped, so every text shows as it was written.
std::string RenderManPage(const ManPage& page, std::string_view footer);

// A command's page name: its path with dashes ("velto-docs-publish").
std::string ManPageName(const Command& command);

// One page per command that is not hidden, the root first: synopsis and
// description from the usage line and texts, the sub-commands below it, the
// options as help lists them, then the context's sections, and pointers to
// the parent's and the sub-commands' pages.
std::vector<ManPage> CommandManPages(const Command& root, const ManContext& context);

}  // namespace velto::cli
