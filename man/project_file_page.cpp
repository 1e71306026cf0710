// velto.yaml(5) and the README's table of its keys, both from the keys the
// loader and the unknown-key check know (project/keys.hpp).

#include <fmt/format.h>

#include <span>

#include "man/pages.hpp"
#include "project/keys.hpp"
#include "project/load.hpp"

namespace velto::manual {
namespace {

// Turns the project's key tables into two documents, the manual page and a Markdown table.
// blocks() lists the tables once, and both ProjectFilePage and ProjectFileMarkdown walk that list
// in order, so a key added to a table shows up in both. The page uses a block's title and text,
// the Markdown its prefix instead.
struct Block {
    std::string_view title;   // the section of the page
    std::string_view prefix;  // how the README names its keys: "config."
    // A view only: the key table must outlive the Block.
    std::span<const project::Key> keys;
    std::string_view text;
};

// A new table of keys needs an entry here to be documented. The empty prefix leaves top-level keys
// bare, while "links[]." and the key title give links[].title.
std::vector<Block> blocks() {
    return {
        {"KEYS", "", project::kTopLevel, "The keys at the top of the file."},
        {"THE CONFIG BLOCK", "config.", project::kConfig,
         "Keys inside config:, four blanks deeper. Paths are relative to the project folder and "
         "may not lead out of it."},
        {"THE CHECK BLOCK", "check.", project::kCheck, "Keys inside check:, four blanks deeper."},
        {"LINKS", "links[].", project::kLink,
         "The keys of each entry of links; title and href are required."},
        {"METADATA", "metadata[].", project::kMetadata,
         "The keys of each entry of metadata; key and value are required."},
    };
}

std::string defaultLine(const project::Key& key) {
    // The word "required" is a marker in the tables, not a default. Any other value is shown as
    // one: docs gives "Default: docs", and the caller adds the full stop.
    if (key.defaultValue == "required") return "Required";
    return fmt::format("Default: {}", key.defaultValue);
}

// Drops leading blanks only, so an example indented for its place in the YAML sits flush in the
// table's code span. A text of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

cli::ManPage ProjectFilePage() {
    cli::ManPage page;
    page.name = std::string(project::kVeltoYaml);
    // The page writer names the file from name and section, and clears only .1 and .5 files
    // beforehand, so a page in another section would stay behind once dropped.
    page.section = 5;
    page.sectionTitle = "File Formats";
    page.summary = "the project file of velto";
    page.synopsis = {{std::string(project::kVeltoYaml), "in the project folder"}};
    page.description =
        "velto.yaml names the service a project documents and says where its documentation, "
        "README and OpenAPI file lie. velto docs init writes it; docs publish, docs preview, "
        "docs check, spec publish and spec delete read it. It is YAML: blocks are indented by "
        "four blanks, and list items four blanks deeper than their key. A key velto does not "
        "know is reported by docs check, with the known key it is spelled like.";
    for (const Block& b : blocks()) {
        cli::ManSection section{std::string(b.title), std::string(b.text), {}};
        // An item's text has three parts: the meaning, the default line and the example, which
        // keeps its own indentation behind a tab.
        for (const project::Key& key : b.keys)
            section.items.push_back(
                {{std::string(key.name)},
                 std::string(key.value),
                 fmt::format("{}\n\n{}.\n\n\t{}", key.text, defaultLine(key), key.example)});
        page.sections.push_back(std::move(section));
    }
    page.sections.push_back({"EXAMPLE",
                             "\tservice: Payments API\n\tslug: payments-api\n\tconfig:\n\t    "
                             "docsFolder: docs\n\t    apiSpecPath: openapi.yaml",
                             {}});
    page.seeAlso = {"velto-docs-init", "velto-docs-publish", "velto-docs-check"};
    return page;
}

std::string ProjectFileMarkdown() {
    // Five headings, so each row below has to fill five cells. The values go in as they are and
    // must hold no | or line break.
    std::string out = "| Key | Holds | Default | Example | Meaning |\n|---|---|---|---|---|\n";
    for (const Block& b : blocks())
        for (const project::Key& key : b.keys)
            out += fmt::format("| `{}{}` | {} | {} | `{}` | {} |\n", b.prefix, key.name, key.value,
                               key.defaultValue, trimmed(key.example), key.text);
    return out;
}

}  // namespace velto::manual
