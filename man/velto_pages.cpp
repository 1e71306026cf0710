// What every page of velto's commands says beyond the command itself.

#include <csignal>

#include <fmt/format.h>

#include "api/client.hpp"
#include "cmd/root.hpp"
#include "man/pages.hpp"
#include "project/load.hpp"

namespace velto::manual {
namespace {

// Supplies what velto's command pages say beyond the command tree, and gathers the full set of
// pages. VeltoPages hands the environment, files and exit sections to CommandManPages in one
// ManContext, together with the root command. VeltoEnvironment is kept apart from its section,
// which takes over the names and text of each variable but not readBy. AllPages joins the command
// pages with the platform and project file pages, and main writes one file for each, with Footer
// as the footer text.
cli::ManSection environmentSection(const std::vector<EnvironmentVariable>& vars) {
    cli::ManSection s{"ENVIRONMENT", "", {}};
    // A family of names stays one item, so the four proxy variables share one text.
    for (const auto& v : vars) s.items.push_back({v.names, "", v.text});
    return s;
}

// The items are prose, apart from the project file's name, which comes from the loader's constant.
// The cache and temporary paths mention XDG_CACHE_HOME and TMPDIR, which VeltoEnvironment
// describes as well, so a change of place has to be made in both.
cli::ManSection filesSection() {
    return {"FILES",
            "",
            {{{"~/.config/velto/config.json"},
              "",
              "The credential store: the API tokens under the names given to them, and which one "
              "is current. The folder has mode 0700 and the file mode 0600. auth login, auth "
              "switch and auth logout write it whole, through a temporary file renamed over the "
              "old one, so a failed write never leaves a partial store; the commands that talk "
              "to the platform read it. Tokens are never printed."},
             {{std::string(project::kVeltoYaml)},
              "",
              "The project file, in the current folder: the service the project documents and "
              "where its documentation, README and OpenAPI file lie. docs init writes it; docs "
              "publish, spec publish and spec delete read it, and read only files inside its "
              "folder."},
             {{"~/.cache/velto/*.hashes"},
              "",
              "The hash cache of docs publish, one file per project folder ($XDG_CACHE_HOME/velto "
              "when that is set): what each page and asset hashed to, by the file's size, times "
              "and file number, so that files that did not change are not read again. It is "
              "only a speed-up: it may be deleted at any time, a damaged one is ignored and "
              "written anew, and docs publish --no-cache neither reads nor writes it."},
             {{"~/.cache/velto-published/*.json"},
              "",
              "What the platform held after this machine's last publish of each service, one "
              "file per platform and service ($XDG_CACHE_HOME/velto-published when that is "
              "set): the hash of each page and asset, by which docs publish tells a change "
              "someone else made on the platform. Losing it only loses those warnings; docs "
              "publish --no-cache neither reads nor writes it."},
             {{"$TMPDIR/velto-page-*.md"},
              "",
              "A copy of each page while docs publish uploads it, removed on every way out."},
             {{"$TMPDIR/velto-preview-*"},
              "",
              "The data of the velto-platform that docs preview runs, and its token, for that "
              "server alone (mode 0700); removed when the preview stops."}}};
}

cli::ManSection exitSection() {
    // Derives the status from the signal constants of the system the page is built on. On Linux
    // SIGHUP is 1, SIGINT 2 and SIGTERM 15, which gives 129, 130 and 143.
    auto stoppedBy = [](int signal, std::string_view what) {
        return cli::ManItem{
            {std::to_string(128 + signal)}, "", fmt::format("Stopped by {}.", what)};
    };
    // The texts of 2 and 3 open with their condition, --exit-code. A script that passes it can
    // tell a held lock (3), where a later try may succeed, from a reported error (1).
    return {"EXIT STATUS",
            "The statuses above 128 are 128 plus the number of the signal that stopped the run, "
            "once its clean-up is done: transfers in flight stop, the service lock is released "
            "and temporary files are removed. A second signal gives that clean-up a few more "
            "seconds at most; a third one ends the process at once.",
            {{{"0"}, "", "Success, and after printed help or version."},
             {{"1"},
              "",
              "Any reported error: the command line, the files, the platform; with spec diff "
              "--fail-on, a change found at that level."},
             {{"2"},
              "",
              "With --exit-code: docs publish, spec publish or spec delete succeeded and there "
              "were changes to make (with --dry-run: changes a run would make), or spec diff "
              "found changes."},
             {{"3"},
              "",
              "With --exit-code: docs publish, spec publish or spec delete was refused because "
              "someone else holds the service's lock (another job, or one sharing this token); "
              "nothing was changed. Try again later, or wait for the lock with --wait-lock."},
             stoppedBy(SIGHUP, "a hang-up of the terminal (SIGHUP)"),
             stoppedBy(SIGINT, "an interrupt (Ctrl-C, SIGINT)"),
             stoppedBy(SIGTERM, "a termination request (SIGTERM)")}};
}

}  // namespace

// Each entry holds the names, the text and the reader. An empty third field means velto's own code
// reads the variable; TMPDIR and the proxy variables name a library instead. VeltoPages builds the
// ENVIRONMENT section from this list, in this order.
std::vector<EnvironmentVariable> VeltoEnvironment() {
    // The default URL is formatted in from the client's constant and follows it. The other
    // defaults, such as 0 retries or /tmp, are typed into the texts and have to be kept in step by
    // hand.
    return {
        {{"VELTO_API_URL"},
         fmt::format("The platform's API base URL (default {}); one trailing slash is "
                     "dropped. velto-platform prints the URL to use for a local preview.",
                     api::kDefaultBaseURL),
         ""},
        {{"VELTO_TOKEN"},
         "An API token that docs publish, spec publish and spec delete use instead of the "
         "credential store, which they then neither read nor write; empty counts as unset. auth "
         "list says when it is in effect. It is never printed or written anywhere.",
         ""},
        {{"VELTO_RETRIES"},
         "How often docs publish, spec publish and spec delete send a request again after a "
         "transient failure, when --retries is not given (default 0).",
         ""},
        {{"VELTO_QUIET"},
         "Any value but empty, 0 or false: docs publish, docs preview, spec publish and spec "
         "delete show only warnings, errors and their closing line, as with --quiet.",
         ""},
        {{"VELTO_PROGRESS"},
         "How docs publish and docs preview show their uploads when --progress is not given: "
         "auto (the default: the bar for page uploads), bar (the bar for page and asset "
         "uploads), plain (a line per 10 % or per 5 seconds, "
         "whichever is rarer, with the counts and the time so far, and no DEBUG lines: for logs) "
         "or none.",
         ""},
        {{"NO_COLOR"}, "Any non-empty value: no colours anywhere, the progress bar included.", ""},
        {{"TERM"},
         "The value dumb: no colours, as with NO_COLOR. When standard output is not a terminal, "
         "status lines, headers and tables are plain anyway.",
         ""},
        {{"HOME"},
         "The home folder, which holds the credential store. Commands that need the store fail "
         "when it is unset or empty.",
         ""},
        {{"PATH"}, "Where docs preview looks for velto-platform when it is not beside velto.", ""},
        {{"XDG_CACHE_HOME"},
         "The folder for the hash cache of docs publish (default ~/.cache); a relative path is "
         "ignored.",
         ""},
        {{"TMPDIR"},
         "The folder of the page copies that docs publish uploads, and of the temporary data of "
         "docs preview (default /tmp).",
         "the C++ library"},
        {{"https_proxy", "http_proxy", "all_proxy", "no_proxy"},
         "The proxy to reach the platform through, and the hosts to reach directly, as libcurl "
         "reads them (the upper-case forms too, except HTTP_PROXY). TLS certificates are always "
         "verified.",
         "libcurl"},
    };
}

std::vector<cli::ManPage> VeltoPages() {
    // root must stay alive through the CommandManPages call, which is given the tree as *root.
    auto root = cmd::NewRootCommand();
    // The second list names related pages. velto.yaml(5) spells out its section because that page
    // is not in section 1 like the commands.
    cli::ManContext context{{environmentSection(VeltoEnvironment()), filesSection(), exitSection()},
                            {"velto-platform", "velto.yaml(5)"}};
    return cli::CommandManPages(*root, context);
}

std::vector<cli::ManPage> AllPages() {
    // The command pages come first, the two single pages after them. main writes each page to
    // name.section and truncates what is there, so that pair must be unique across the list: a
    // second page with the same pair would replace the first.
    auto pages = VeltoPages();
    pages.push_back(PlatformPage());
    pages.push_back(ProjectFilePage());
    return pages;
}

std::string Footer() {
    // Adjacent string literals are joined at compile time, so VELTO_VERSION_NUMBER must expand to
    // a quoted string; a bare 0.3.0 would not compile.
    return "velto " VELTO_VERSION_NUMBER;
}

}  // namespace velto::manual
