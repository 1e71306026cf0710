#pragma once

// `velto docs preview`: the project published to a velto-platform of its own
// through the same pipeline as `velto docs publish`, and published again after
// every change, so that the reader view shows exactly what a publish sends.

#include <chrono>
#include <filesystem>

#include "errors/errors.hpp"
#include "reporting/console_reporter.hpp"

namespace velto::preview {

struct PreviewSettings {
    std::filesystem::path folder;  // the project's folder
    int port = 0;                  // 0: a free port
    bool open = false;             // open the reader view in the browser
    reporting::Display display;    // quiet: the reader's URL, warnings and errors alone
};

// How long the project must stay unchanged before it is published again:
// saving a file often takes an editor several writes.
inline constexpr auto kQuietTime = std::chrono::milliseconds(300);
// How often the project's files are looked at.
inline constexpr auto kLookInterval = std::chrono::milliseconds(250);

// Load velto.yaml from the project folder, start velto-platform, publish, print the reader URL,
// then publish again after each change until interrupted. A failed publish is shown in the terminal
// and on the reader's pages, and the preview goes on. On every way out the server is stopped and
// its data removed. Fail when velto.yaml cannot be loaded, velto-platform is missing, does not
// start or stops by itself, or with "interrupted" (the usual way to end it).
Status RunPreview(const PreviewSettings& settings);

}  // namespace velto::preview
