#pragma once

// How much docs publish, docs preview, spec publish and spec delete show:
// the flags and the variables a CI job sets once for all its runs.

#include "cli/command.hpp"
#include "cmd/options.hpp"
#include "errors/errors.hpp"
#include "reporting/console_reporter.hpp"

namespace velto::cmd {

// The display the flags ask for, else the one VELTO_QUIET and
// VELTO_PROGRESS ask for, else the default; a progress value other than
// auto, bar, plain or none fails naming the flag or the variable.
Result<reporting::Display> CheckDisplay(const DisplayOptions& flags);

// Declare --quiet (-q) on a command, and --progress when it counts items.
void AddQuietFlag(cli::Command& command, DisplayOptions& flags);
void AddProgressFlag(cli::Command& command, DisplayOptions& flags);

}  // namespace velto::cmd
