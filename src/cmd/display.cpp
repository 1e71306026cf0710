/*
 * Settles how much output and which progress style a command uses, from its flags and the
 * environment. The two Add functions bind flags to a shared options object, and CheckDisplay reads
 * it once parsing is done. Quiet is on if either source asks for it, while for progress the flag
 * replaces the variable.
 */
#include "cmd/display.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

namespace velto::cmd {
namespace {

Result<reporting::Progress> parseProgress(std::string_view text, std::string_view source) {
    if (text == "auto") return reporting::Progress::Auto;
    if (text == "bar") return reporting::Progress::Bar;
    if (text == "plain") return reporting::Progress::Plain;
    if (text == "none") return reporting::Progress::None;
    return Fail(fmt::format("invalid argument \"{}\" for {}: must be auto, bar, plain or none",
                            text, source));
}

// A variable that switches something on: set, and neither 0 nor false.
bool switchedOn(const char* value) {
    if (value == nullptr) return false;
    const std::string_view text = value;
    // The comparison is exact, so "1", "no" and "FALSE" all switch it on.
    return !text.empty() && text != "0" && text != "false";
}

}  // namespace

Result<reporting::Display> CheckDisplay(const DisplayOptions& flags) {
    reporting::Display display;
    display.quiet = flags.quiet || switchedOn(std::getenv("VELTO_QUIET"));
    // With a flag given, the variable is not even read, so a bad value there does no harm. An
    // empty variable counts as unset.
    if (!flags.progress.empty()) {
        // The source carries its own quotes, so the error reads: invalid argument "fast" for
        // "--progress" flag.
        VELTO_TRY(progress, parseProgress(flags.progress, "\"--progress\" flag"));
        display.progress = progress;
    } else if (const char* env = std::getenv("VELTO_PROGRESS"); env && *env) {
        VELTO_TRY(progress, parseProgress(env, "VELTO_PROGRESS"));
        display.progress = progress;
    }
    return display;
}

void AddQuietFlag(cli::Command& command, DisplayOptions& flags) {
    command.addFlag(cli::BoolFlag("quiet", 'q', &flags.quiet, false,
                                  "Show only warnings, errors and the closing line (default "
                                  "$VELTO_QUIET)"));
}

void AddProgressFlag(cli::Command& command, DisplayOptions& flags) {
    // The default is empty rather than "auto", so that CheckDisplay can tell an absent flag from
    // an explicit auto, which overrides the variable.
    cli::Flag flag = cli::TextFlag("progress", '\0', &flags.progress, "",
                                   "Show counts as auto, bar, plain (a few lines, for logs) or "
                                   "none (default $VELTO_PROGRESS, else auto)");
    // Keep these in step with the words parseProgress accepts.
    flag.choices = {"auto", "bar", "plain", "none"};
    command.addFlag(std::move(flag));
}

}  // namespace velto::cmd
