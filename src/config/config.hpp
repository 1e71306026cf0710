#pragma once

// The credential store: every API token the user logged in with, under a name
// of their choosing, and which one is current. One JSON file per user,
// ~/.config/velto/config.json, readable by its owner only.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "util/time.hpp"

namespace velto::config {

struct Token {
    std::string Name;
    std::string Token;
    std::string Organization;
    std::string OrganizationID;
    util::Time Created;
};

struct Config {
    std::vector<config::Token> Tokens;
    std::string Current;
    util::Time LastUsed;

    // The first entry with exactly this name, or null.
    const config::Token* find(std::string_view name) const;
    config::Token* find(std::string_view name);
    // The entry that Current names, or null when Current is empty or names none.
    const config::Token* current() const;
};

// The folder of the store: the home folder joined with .config/velto.
Result<std::filesystem::path> GetConfigPath();
// The store file: GetConfigPath() joined with config.json.
Result<std::filesystem::path> GetConfigFilePath();

// Read the store; a missing file gives an empty store and creates nothing.
// Saves replace the file in one step, so a read never sees half a store and
// needs no lock.
Result<Config> Load();
// Write the whole store. The bytes go to a temporary file in the same folder
// that is flushed and renamed over the store, so a failed save never leaves a
// partial store behind. Every save makes the file 0600 and its folder 0700,
// writes through a store that is a symbolic link (to its target), and clears
// away temporary files that killed saves left behind: at once the one of the
// last save, whose name only a save uses. Saves run one at a time: the
// caller holds the store's lock, as Update does, or nothing else writes.
Status Save(const Config& config);

// What Update does when there is no store yet.
enum class WhenMissing {
    Create,  // lock, and save what the change makes of an empty store
    Skip,    // run the change on an empty store, but create and save nothing
};

// Load the store, let `change` modify it and save it when it changed, all
// under an exclusive lock, so that token commands running at once each keep
// the others' changes. The change may prompt; other writers wait meanwhile.
// Fail with "failed to lock config file: %w", "failed to load config: %w",
// "failed to save config: %w", or the change's own error (nothing saved).
Status Update(const std::function<Status(Config&)>& change, WhenMissing missing);

// The file's exact text: two-space indentation, every key, no final line end.
std::string Serialize(const Config& config);
// Parse the file's text; fails with the parser's reason and position, and
// never with any text of the file, which holds tokens.
Result<Config> Parse(std::string_view text);

}  // namespace velto::config
