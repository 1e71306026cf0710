// velto-platform's page: its flags come from the table its parser uses.

#include <string>

#include "man/pages.hpp"
#include "platform/options.hpp"

namespace velto::manual {
namespace {

// Builds the manual page of velto-platform as one ManPage value. PlatformPage fills it from top to
// bottom: the summary, start notes and flags come from the platform's own functions, while the
// files, exit statuses and token rules are prose written here. The order of the push_back calls is
// the order of the sections in the page.
constexpr const char* kDescription =
    "velto-platform serves the platform's REST API from a local data folder: a real HTTP server "
    "with real persistence (SQLite and files on disk), so that velto can publish with no "
    "account, to preview a publish, or in tests.\n\n";

constexpr const char* kTokens =
    "Tokens given with --token or --config are added to the database, and a demo token, once "
    "created, is reused by later starts. Only SHA-256 digests of tokens are stored.";

cli::ManSection optionsSection() {
    cli::ManSection s{"OPTIONS", "", {}};
    // Each flag becomes one item of name, value and help, so a flag added to the table reaches the
    // page with no edit here.
    for (const auto& f : platform::Flags())
        s.items.push_back({{std::string(f.name)}, std::string(f.value), std::string(f.help)});
    return s;
}

}  // namespace

std::vector<EnvironmentVariable> PlatformEnvironment() {
    // PlatformPage says this in fixed words and does not read the list, so a variable added here
    // needs the ENVIRONMENT text changed too.
    return {};
}

cli::ManPage PlatformPage() {
    cli::ManPage p;
    p.name = "velto-platform";
    p.summary = platform::Summary();
    p.synopsis = {{"velto-platform", "[flags]"}};
    // kDescription ends in a blank line, so the start notes open a new paragraph. The std::string
    // is what lets + join the pieces.
    p.description = kDescription + std::string(platform::StartNotes()) + "\n" + kTokens;
    p.sections.push_back(optionsSection());
    p.sections.push_back({"ENVIRONMENT", "velto-platform reads no environment variables.", {}});
    p.sections.push_back(
        {"FILES",
         "",
         {{{"DIR/platform.db"},
           "",
           "The database (SQLite) of the data folder given with --data: organizations, token "
           "digests, services, pages, assets and locks."},
          {{"DIR/files/"},
           "",
           "The stored files, one folder per service. An upload cut short by a crash leaves a "
           "temporary file, which the next start removes."}}});
    p.sections.push_back(
        {"EXIT STATUS",
         "",
         {{{"0"}, "", "Stopped by SIGINT or SIGTERM; the database is closed."},
          {{"1"},
           "",
           "The server could not start (data folder, database, address) or stopped "
           "unexpectedly."},
          {{"2"}, "", "The command line was wrong."}}});
    p.seeAlso = {"velto"};
    return p;
}

}  // namespace velto::manual
