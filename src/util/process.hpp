#pragma once

// Other programs: finding them, starting one and reading what it prints,
// stopping it again, and handing a URL to the system's opener.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::util {

// A program this one started. Its standard input is a pipe that this
// process never writes to, so the child sees it close when this process
// ends in any way; its standard output is a pipe this process reads; its
// standard error is this process's. It runs in a process group of its own,
// so the user's Ctrl-C reaches this process alone, which then stops it in
// its own time. The owner stops it when it goes.
class ChildProcess {
public:
    // Start `program` with `args` (the words after the program's name) and
    // this process's environment less the variables `withheld` names; fail
    // with "start <program>: <reason>".
    static Result<ChildProcess> Start(const std::filesystem::path& program,
                                      const std::vector<std::string>& args,
                                      std::span<const std::string_view> withheld);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stop the program (see stop()).
    ~ChildProcess();

    // Return the next line of the program's standard output without its line
    // end, or none once the program closed it (a last line without a line end
    // counts). Fail with "interrupted" once an interrupt is requested, and
    // with "read <program>: <reason>".
    Result<std::optional<std::string>> readLine();

    // Whether the program still runs; once it has ended, stop() returns how.
    bool running();

    // Wait for the program to end by itself, for a program that ends once
    // it has printed its answer. Return its exit status, or -1 when a
    // signal ended it.
    int wait();

    // Ask the program to end (the system's termination request), wait for it
    // at most `grace`, then end it forcibly. Return how it ended: its exit
    // status, or -1 when a signal ended it (or it was stopped before).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    struct Handles;
    explicit ChildProcess(std::unique_ptr<Handles> handles);
    // The next whole line of `pending` (taken off it, without its line end),
    // or with `ended` what is left of it; none when there is no such line.
    static std::optional<std::string> takeLine(std::string& pending, bool ended);
    std::unique_ptr<Handles> m_handles;
};

// The id the system gives this process.
int CurrentProcessId();

// Whether a process with the id `pid` exists. One that the system will not
// let this process look at (another user's) counts as existing.
bool ProcessExists(int pid);

// The file of the running program itself; fail with the system's reason.
Result<std::filesystem::path> ExecutablePath();

// The file name this system gives a program: the name itself here, with
// ".exe" on Windows.
std::string ProgramFileName(std::string_view name);

// Look a program up in the folders that PATH names, in order; none when no
// folder holds an executable file of that name.
std::optional<std::filesystem::path> FindOnPath(std::string_view name);

// Open a URL with the system's usual opener (xdg-open here) without waiting
// for it, started with this process's environment less the variables
// `withheld` names (the opener may start the browser, which keeps them);
// fail with "start <opener>: <reason>".
Status OpenUrl(std::string_view url, std::span<const std::string_view> withheld);

}  // namespace velto::util
