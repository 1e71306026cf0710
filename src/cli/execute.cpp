#include "cli/execute.hpp"

#include <fmt/format.h>

#include "cli/find.hpp"
#include "cli/flag_set.hpp"
#include "cli/help.hpp"
#include "cli/text.hpp"
#include "util/interrupt.hpp"

namespace velto::cli {
namespace {

Status reportWithUsage(const Command& command, Error err, const Streams& streams) {
    streams.err(fmt::format("Error: {}\n{}\n", err.text(), UsageText(command)));
    return std::unexpected(std::move(err));
}

// The parser refused the command's words: report them, then tell the command.
Status refuseWords(const Command& command, const std::vector<std::string>& words, Error err,
                   const Streams& streams) {
    Status reported = reportWithUsage(command, std::move(err), streams);
    if (command.wordsRefused()) command.wordsRefused()(words, reported.error());
    return reported;
}

// Parse flags, answer help, check arguments and run the handler.
Status runCommand(const Command& command, const std::vector<std::string>& words,
                  const Streams& streams, int* exitStatus) {
    bool help = false;
    FlagSet flags(command.allFlags(&help));
    auto args = flags.parse(words);
    if (!args) return refuseWords(command, words, std::move(args).error(), streams);
    if (help || !command.runnable()) {
        streams.out(HelpText(command));
        return {};
    }
    if (auto st = CheckArgs(command, *args); !st)
        return refuseWords(command, words, std::move(st).error(), streams);
    bool failedUsage = false;
    Status st = command.handler()(Invocation{command, *args, streams, exitStatus, &failedUsage});
    if (st) return {};
    // A run the user stopped did not fail for its words, nor does a command
    // whose handler errors are about the project rather than the command
    // line: the final report shows such an error alone.
    if (util::InterruptSignal() != 0) return st;
    if (!failedUsage && !command.handlerErrorsShowUsage()) return st;
    return reportWithUsage(command, std::move(st).error(), streams);
}

}  // namespace

Status CheckArgs(const Command& command, const std::vector<std::string>& args) {
    const ArgsRule& rule = command.args();
    switch (rule.kind) {
        case ArgsRule::Kind::Any:
            return {};
        case ArgsRule::Kind::None:
            if (args.empty()) return {};
            return Fail(fmt::format("unknown command {} for {}", GoQuote(args.front()),
                                    GoQuote(command.path())));
        case ArgsRule::Kind::Exactly:
            if (args.size() == static_cast<std::size_t>(rule.count)) return {};
            return Fail(fmt::format("accepts {} arg(s), received {}", rule.count, args.size()));
    }
    return {};
}

Status Execute(const Command& root, const std::vector<std::string>& words, const Streams& streams,
               int* exitStatus) {
    auto found = Find(root, words);
    if (!found) {
        UnknownCommand unknown = std::move(found).error();
        streams.err(fmt::format("Error: {}\nRun '{} --help' for usage.\n", unknown.error.text(),
                                unknown.command->path()));
        return std::unexpected(std::move(unknown.error));
    }
    return runCommand(*found->command, found->rest, streams, exitStatus);
}

}  // namespace velto::cli
