#pragma once

// A small command tree with flags of every kind, and a runner that captures
// what the parser writes.

#include <memory>
#include <string>
#include <vector>

#include "cli/builtin.hpp"
#include "cli/command.hpp"
#include "cli/execute.hpp"

namespace velto::cli::test {

struct Vars {
    bool verbose = false;
    bool yes = false;
    bool on = true;
    std::string name;
    std::string mode;
    std::vector<std::string> ext;
    // What the last handler saw.
    std::string ranPath;
    std::vector<std::string> args;
};

inline Handler recorder(Vars& v) {
    return [&v](const Invocation& inv) {
        v.ranPath = inv.command.path();
        v.args = inv.args;
        return Status{};
    };
}

// app [--verbose/-V]
//   group             (no handler)
//     leaf <x>        --yes/-y --on --name/-n --mode --ext/-e
//     none            no positional words
//     one <x>         exactly one
//     fail            handler fails with "boom"
//   secret            hidden
//   help
inline std::unique_ptr<Command> makeTree(Vars& v) {
    auto root = std::make_unique<Command>("app", "An app", "App long text.  \n\n");
    root->addFlag(BoolFlag("verbose", 'V', &v.verbose, false, "Talk more"));
    root->setHandler(recorder(v));
    auto& group =
        root->addCommand(std::make_unique<Command>("group", "Group of things", "Group long text."));
    auto& leaf = group.addCommand(std::make_unique<Command>("leaf <x>", "A leaf"));
    leaf.addFlag(BoolFlag("yes", 'y', &v.yes, false, "Answer yes"));
    leaf.addFlag(BoolFlag("on", '\0', &v.on, true, "Stay on"));
    leaf.addFlag(TextFlag("name", 'n', &v.name, "", "The name"));
    leaf.addFlag(TextFlag("mode", '\0', &v.mode, "fast", "The mode"));
    leaf.addFlag(ListFlag("ext", 'e', &v.ext, {"a", "b"}, "Extensions (comma-separated)"));
    leaf.setHandler(recorder(v));
    group.addCommand(std::make_unique<Command>("none", "Takes nothing"))
        .setArgs(ArgsRule::None())
        .setHandler(recorder(v));
    group.addCommand(std::make_unique<Command>("one <x>", "Takes one"))
        .setArgs(ArgsRule::Exactly(1))
        .setHandler(recorder(v));
    group.addCommand(std::make_unique<Command>("fail", "Fails")).setHandler([](const Invocation&) {
        return Status(std::unexpected(Error("boom")));
    });
    root->addCommand(std::make_unique<Command>("secret", "Hidden one"))
        .setHidden(true)
        .setHandler(recorder(v));
    AddHelpCommand(*root);
    return root;
}

struct RunResult {
    Status status;
    std::string out;
    std::string err;
};

// Build a fresh tree (flags back to defaults) and run the words.
inline RunResult runWords(Vars& v, const std::vector<std::string>& words) {
    auto root = makeTree(v);
    RunResult r;
    Streams streams{[&r](std::string_view s) { r.out += s; },
                    [&r](std::string_view s) { r.err += s; }};
    r.status = Execute(*root, words, streams);
    return r;
}

}  // namespace velto::cli::test
