#pragma once

// The server's command line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "platform/store/records.hpp"

namespace velto::platform {

// One API token and the organization it belongs to.
struct TokenSpec {
    std::string token;
    Organization org;
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::filesystem::path dataDir = "velto-platform-data";
    std::vector<TokenSpec> tokens;
    std::int64_t lockTtlSeconds = 600;
    std::uint64_t maxBody = 512ull * 1024 * 1024;
    // JSON bodies are parsed whole in memory, at many times their size.
    std::uint64_t maxJsonBody = 64ull * 1024 * 1024;
    // From the first byte of a request to the end of its headers.
    std::int64_t headerTimeoutSeconds = 10;
    std::string publicUrl;  // empty: http://<listen address>
    bool testMode = false;
    bool verbose = false;
    // Preview mode (set with --preview FILE): reader pages reload themselves
    // after each change and show this file's text as a notice. Empty: off.
    std::filesystem::path previewNotice;
    // Stop when standard input ends (--exit-with-stdin): the program that
    // started the server holds its other end, so the server goes with it
    // however that program ends.
    bool exitWithStdin = false;

    bool preview() const { return !previewNotice.empty(); }
};

struct ParsedArgs {
    ServerOptions options;
    bool help = false;
};

// One flag of the server's command line, as the parser, the help and the
// manual page know it.
struct FlagInfo {
    std::string_view name;   // "--listen"
    std::string_view value;  // what the value is ("HOST:PORT"); empty: a switch
    std::string_view help;
};

// Every flag, in the order the help lists them.
std::span<const FlagInfo> Flags();
// What the server is, in one line, and what it prints on start.
std::string_view Summary();
std::string_view StartNotes();

// Parse the arguments after the program name; --config files are read here.
Result<ParsedArgs> ParseArgs(const std::vector<std::string>& args);
// The --help text.
std::string HelpText();

// "velto_xxx=org-id:Org Name" (the name may contain colons and spaces).
Result<TokenSpec> ParseTokenSpec(std::string_view text);
// Token lines of a config file: one spec a line; blank lines and lines
// starting with '#' are skipped.
Result<std::vector<TokenSpec>> ParseTokenFile(std::string_view content);
// "30s", "10m", "1h", "1m30s" or plain seconds, as util::ParseDuration reads
// them (a week at most); must be positive whole seconds.
Result<std::int64_t> ParseDuration(std::string_view text);
// Bytes, or with a suffix K, M, G (powers of 1024, optional "iB"/"B").
Result<std::uint64_t> ParseSize(std::string_view text);
// "HOST:PORT", "[v6]:PORT" or ":PORT" (host 127.0.0.1); port 0 to 65535.
Result<std::pair<std::string, int>> ParseListen(std::string_view text);

}  // namespace velto::platform
