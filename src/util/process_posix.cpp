/*
 * Starts child programs with posix_spawn, reads their output through a pipe and reaps them with
 * waitpid. Start builds the pipes, attributes, argument list and filtered environment, then hands
 * the pid and the parent's pipe ends to a ChildProcess. From there readLine moves bytes from the
 * pipe into a buffer and cuts lines off it, while running, wait and stop share the pid and the
 * status: whichever sees the child end first records the status and drops the pid. OpenUrl spawns
 * without pipes and leaves the reaping to a detached thread.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "util/fd_posix.hpp"
#include "util/interrupt.hpp"
#include "util/process.hpp"
#include "util/sys_error.hpp"

extern char** environ;

namespace velto::util {
namespace {

// How often a wait looks at the interrupt flag and the child.
constexpr int kPollMs = 100;
// The pause between stop()'s looks at the child, so stop() returns about 20 ms after the child
// ends at the latest, not after the whole grace.
constexpr auto kReapStep = std::chrono::milliseconds(20);

// The attributes every child gets: default handling of the signals this
// program ignores or catches, and nothing blocked.
class SpawnAttributes {
public:
    explicit SpawnAttributes(bool ownGroup) {
        posix_spawnattr_init(&m_attr);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&m_attr, &none);
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        // Group 0 means a new group whose id is the child's own pid. Without the flag the child
        // stays in this process's group, as OpenUrl's opener does.
        if (ownGroup) {
            posix_spawnattr_setpgroup(&m_attr, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&m_attr, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

// Owns the list of descriptor changes that the child carries out before it runs the program;
// destroyed with the scope, also when the spawn fails.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// The pointers lead into `words`, which must stay alive and unchanged until the spawn call
// returns. The closing null marks the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// This process's environment less the variables `withheld` names, as the
// list posix_spawn takes; the entries are environ's own, which nothing in
// this program changes.
std::vector<char*> environmentWithout(std::span<const std::string_view> withheld) {
    std::vector<char*> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // The whole name must match: withholding "PATH" drops "PATH=/bin" but keeps "PATHS=x". An
        // entry without "=" counts as a name in full.
        const std::string_view name = text.substr(0, text.find('='));
        if (std::find(withheld.begin(), withheld.end(), name) == withheld.end())
            entries.push_back(*entry);
    }
    entries.push_back(nullptr);
    return entries;
}

// Folders often carry the execute permission too, so access() alone would accept them; stat()
// follows links, so a link to a program counts.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

struct ChildProcess::Handles {
    // Positive from the spawn until the child is reaped, then -1. The system may give a reaped id
    // to another process, so nothing may signal or wait for it afterwards.
    pid_t pid = -1;
    std::string program;
    posix::Fd input;   // the write end of the child's standard input, never written
    posix::Fd output;  // the read end of the child's standard output
    std::string pending;
    int status = -1;
};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

// A moved-from object has no handles, and stop() would dereference null.
ChildProcess::~ChildProcess() {
    if (m_handles) stop();
}

Result<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         std::span<const std::string_view> withheld) {
    auto handles = std::make_unique<Handles>();
    handles->program = program.string();
    int in[2];
    int out[2];
    // Close-on-exec keeps the raw pipe ends out of started programs; the dup2 copies made for the
    // child lack that flag and survive. A child holding the write end of its own input would never
    // see it close.
    if (::pipe2(in, O_CLOEXEC) != 0) return Fail(SysError("start", handles->program, errno));
    posix::Fd inRead(in[0]);
    handles->input = posix::Fd(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return Fail(SysError("start", handles->program, errno));
    handles->output = posix::Fd(out[0]);
    posix::Fd outWrite(out[1]);

    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), inRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), outWrite.get(), STDOUT_FILENO);
    SpawnAttributes attributes(true);
    std::vector<std::string> words{handles->program};
    words.insert(words.end(), args.begin(), args.end());
    auto argv = argvOf(words);
    auto envp = environmentWithout(withheld);
    const int rc = ::posix_spawn(&handles->pid, handles->program.c_str(), actions.get(),
                                 attributes.get(), argv.data(), envp.data());
    // posix_spawn returns its error number, so the reason comes from rc, not errno.
    if (rc != 0) return Fail(SysError("start", handles->program, rc));
    return ChildProcess(std::move(handles));
}

Result<std::optional<std::string>> ChildProcess::readLine() {
    Handles& h = *m_handles;
    for (;;) {
        // Buffered lines go out before the interrupt check and before any read, so one read that
        // brought "a\nb\n" serves two calls without touching the pipe.
        if (auto line = takeLine(h.pending, false)) return line;
        if (InterruptRequested()) return Fail("interrupted");
        if (!h.output.valid()) return takeLine(h.pending, true);
        pollfd ready{h.output.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, kPollMs);
        if (polled < 0 && errno != EINTR) return Fail(SysError("read", h.program, errno));
        // A timeout or a signal brings the loop back to the interrupt check, so a silent child
        // delays an interrupt by about 100 ms at most.
        if (polled <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(h.output.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(SysError("read", h.program, errno));
        }
        // End of output closes the descriptor instead of returning, so that the next round hands
        // out an unfinished last line. Later calls find the buffer empty and return none again.
        if (n == 0)
            h.output.reset();
        else
            h.pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::running() {
    Handles& h = *m_handles;
    if (h.pid <= 0) return false;
    int raw = 0;
    // With WNOHANG, 0 means the child still runs. Its pid means it has ended and this call reaped
    // it, so the status must be kept now: it cannot be asked for twice.
    if (::waitpid(h.pid, &raw, WNOHANG) != h.pid) return true;
    h.pid = -1;
    h.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return false;
}

// Neither pipe is drained or closed here. A child with more to print than the pipe holds, or one
// waiting for its input to close, would not end, so read its lines first.
int ChildProcess::wait() {
    Handles& h = *m_handles;
    if (h.pid <= 0) return h.status;
    int raw = 0;
    while (::waitpid(h.pid, &raw, 0) < 0)
        if (errno != EINTR) return stop();
    h.pid = -1;
    h.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return h.status;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    Handles& h = *m_handles;
    // Already reaped: just close the pipes and repeat the recorded status, which makes a second
    // stop(), or the destructor after wait(), harmless.
    if (h.pid <= 0) {
        h.input.reset();
        h.output.reset();
        return h.status;
    }
    int raw = 0;
    ::kill(h.pid, SIGTERM);
    // Not SleepUnlessInterrupted: stopping is what an interrupted run does.
    const auto end = std::chrono::steady_clock::now() + grace;
    pid_t done = 0;
    // The child is looked at before the clock, so even a grace of zero gives it one look before
    // the kill. Leaving the loop with `done` still 0 means the time ran out.
    while ((done = ::waitpid(h.pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(kReapStep);
    if (done == 0) {
        ::kill(h.pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait may block; it also reaps the child.
        while (::waitpid(h.pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    h.pid = -1;
    h.input.reset();
    h.output.reset();
    // A child that exits with 3 gives 3; one ended by SIGTERM or SIGKILL gives -1.
    h.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return h.status;
}

int CurrentProcessId() {
    return static_cast<int>(::getpid());
}

bool ProcessExists(int pid) {
    // kill with no signal only asks; 0 and below name process groups.
    if (pid <= 0) return false;
    // EPERM means the process is there but may not be signalled. An ended process that its parent
    // has not reaped still counts as existing.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Result<std::filesystem::path> ExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Fail(SysError("readlink", "/proc/self/exe", ec.value()));
    return path;
}

std::string ProgramFileName(std::string_view name) {
    return std::string(name);
}

std::optional<std::filesystem::path> FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view folders = path;
    // `<=` lets an empty last entry count: for "/bin:" the second round starts at 5, the length,
    // and looks in "."; the next start, 6, ends the loop.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string_view::npos) end = folders.size();
        // An empty entry means the current folder, as the shell reads PATH.
        std::filesystem::path folder(
            end == start ? std::string(".") : std::string(folders.substr(start, end - start)));
        auto candidate = folder / std::string(name);
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// The URL travels as one argument with no shell between, so characters such as "&" need no
// quoting. posix_spawnp finds the opener through PATH.
Status OpenUrl(std::string_view url, std::span<const std::string_view> withheld) {
    static constexpr const char* kOpener = "xdg-open";
    std::vector<std::string> words{kOpener, std::string(url)};
    auto argv = argvOf(words);
    SpawnAttributes attributes(false);
    auto envp = environmentWithout(withheld);
    pid_t pid = -1;
    const int rc =
        ::posix_spawnp(&pid, kOpener, nullptr, attributes.get(), argv.data(), envp.data());
    if (rc != 0) return Fail(SysError("start", kOpener, rc));
    // The opener may wait for the browser it starts; nobody waits for it, but
    // it is reaped when it ends, so that no zombie stays behind.
    std::thread([pid] {
        // The thread outlives this call, hence its own copy of pid.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace velto::util
