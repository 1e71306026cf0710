#pragma once

// Running the built velto as a user would: a subprocess with its own
// temporary HOME and working folder, a controlled environment, and standard
// input that is not a terminal (or, with PtySession, a pseudo-terminal for
// interactive prompts).
//
// Environment: the test process's own, without VELTO_API_URL, NO_COLOR, TERM,
// WT_SESSION and XDG_CACHE_HOME (so caches go below the temporary home), with
// HOME set to the runner's home folder; then the
// runner's setEnv/unsetEnv changes on top.
//
// No call here has a deadline that a test could meet or miss: a generous
// safety timeout only stops a hung child and fails the test instead of
// hanging the suite.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace velto::test {

// Whether the runs go to a client other than the one this build made
// (VELTO_TEST_CLIENT): another system's build, which has no POSIX permission
// bits and keeps temporary files in its own temporary folder.
bool ForeignClient();
// The temporary folder of such a client (VELTO_TEST_CLIENT_TEMP), or empty.
std::filesystem::path ForeignClientTempFolder();

// What a finished run left behind.
struct CliResult {
    int status = -1;  // exit status, or 128 + signal number when killed
    std::string out;  // standard output
    std::string err;  // standard error
};

class CliRunner {
public:
    // A runner for the built velto (or the client VELTO_TEST_CLIENT names),
    // with a fresh home and working folder.
    CliRunner();
    // A runner for another executable (the same environment rules).
    explicit CliRunner(std::filesystem::path binary);

    // The temporary home folder ($HOME) and the working folder of each run.
    const std::filesystem::path& home() const { return m_home.path(); }
    const std::filesystem::path& workDir() const { return m_work.path(); }
    // Helpers for files under the working folder and the home folder.
    const TempDir& work() const { return m_work; }
    const TempDir& homeDir() const { return m_home; }

    // Set or remove an environment variable for later runs.
    void setEnv(const std::string& name, const std::string& value);
    void unsetEnv(const std::string& name);

    // Run with the words as arguments; standard input is /dev/null.
    CliResult run(const std::vector<std::string>& args) const;
    // Run with the bytes on standard input (a pipe, closed after them).
    CliResult run(const std::vector<std::string>& args, std::string_view input) const;

    // The executable and the "NAME=value" environment a run gets.
    const std::filesystem::path& binary() const { return m_binary; }
    std::vector<std::string> environment() const;

private:
    CliResult runWith(const std::vector<std::string>& args,
                      std::optional<std::string_view> input) const;

    std::filesystem::path m_binary;
    TempDir m_home;
    TempDir m_work;
    std::map<std::string, std::optional<std::string>> m_env;
};

// velto running in the background, for tests that act while it runs: send
// it signals, or close its standard output as `velto ... | head` does.
// Standard input is /dev/null; standard output and error are pipes that the
// test reads. The child starts with every signal at its default action (the
// test process ignores SIGPIPE, which a child would otherwise inherit).
class CliProcess {
public:
    CliProcess(const CliRunner& runner, const std::vector<std::string>& args);
    // Kill the program if it still runs, and reap it.
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Keep reading the program's output until `condition` holds (true) or
    // the program has closed its output (false).
    bool waitUntil(const std::function<bool()>& condition);
    // Wait until standard output holds `text`.
    bool waitForOutput(std::string_view text);
    // Wait until standard error holds `text`.
    bool waitForError(std::string_view text);
    // What the program has written so far (its status is not known yet).
    const CliResult& output() const { return m_result; }
    // Close the reading end of standard output: the program's next write to
    // it fails (or raises SIGPIPE).
    void closeOutput();
    void signal(int sig);
    // Read to the end and reap the program.
    CliResult wait();

private:
    // Read what is ready, waiting at most `waitMs`; false once both pipes
    // are closed.
    bool readSome(int waitMs);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    CliResult m_result;
    bool m_reaped = false;
};

// velto on a pseudo-terminal: standard input, output and error are all the
// terminal, with echo on as at a real console (so typed text shows in the
// output unless the program turns echo off). Line ends are not translated:
// output holds exactly what the program and the echo wrote. TERM defaults to
// xterm-256color unless the runner sets it.
class PtySession {
public:
    PtySession(const CliRunner& runner, const std::vector<std::string>& args);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Type bytes / a line (the text and a line break).
    void send(std::string_view bytes);
    void sendLine(std::string_view line);
    // Type the end-of-file character (Ctrl-D).
    void sendEof();

    // Read until `text` appears after the previous match; false when the
    // program ends first (the test fails too when the safety timeout hits).
    bool waitFor(std::string_view text);
    // Read to the end and reap the program; its exit status.
    int wait();

    // Everything read so far.
    const std::string& output() const { return m_output; }
    // Output read since the previous waitFor match.
    std::string_view unmatched() const;

private:
    // Read once (bounded by the safety timeout); false at end of output.
    bool readMore();

    pid_t m_pid = -1;
    int m_master = -1;
    bool m_eof = false;
    int m_status = -1;
    std::string m_output;
    std::size_t m_matched = 0;
};

}  // namespace velto::test
