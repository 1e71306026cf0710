/*
 * Runs the client binary as a child process in three ways: runWith feeds it optional input and
 * collects both outputs until they end, CliProcess leaves it running while a test watches its
 * pipes and signals it, and PtySession puts it on a pseudo-terminal. Each takes the binary,
 * environment and work folder from a CliRunner and prepares them before forking. Output is
 * gathered by poll and read until end of file, and then the child is reaped for its status. A pid
 * is reaped once; m_reaped and m_status record that, so the destructors don't kill a pid the
 * system may have reused.
 */
#include "support/cli_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace velto::test {
namespace {

// Long enough for any healthy run under sanitizers; only a hang reaches it.
constexpr std::chrono::seconds kSafetyTimeout{120};

// Variables of the test process that would change what velto does.
const char* const kScrubbed[] = {"VELTO_API_URL", "NO_COLOR", "TERM",
                                 "WT_SESSION",    "HOME",     "XDG_CACHE_HOME"};

// Owns one file descriptor, with -1 meaning none. Declaring the moves removes the copies, so two
// owners can't close the same number.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        m_fd = std::exchange(o.m_fd, -1);
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    // Hands the descriptor to the caller, who must close it from then on.
    int release() { return std::exchange(m_fd, -1); }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct PipePair {
    Fd read;
    Fd write;
};

// O_CLOEXEC keeps both ends out of programs started by exec. A stray copy of a write end in
// another child would hold back end of file on the read end.
PipePair makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {Fd(fds[0]), Fd(fds[1])};
}

// argv / envp arrays that stay valid while the owner lives; built before
// fork, because the child may only make async-signal-safe calls.
struct CStrings {
    explicit CStrings(const std::vector<std::string>& items) : owned(items) {
        // The pointers go into the owned copy, not into `items`, which is often a temporary such
        // as the result of argvFor. Changing `owned` afterwards would leave them dangling.
        for (auto& s : owned) ptrs.push_back(s.data());
        // execve finds the end of both arrays by this null pointer.
        ptrs.push_back(nullptr);
    }
    std::vector<std::string> owned;
    std::vector<char*> ptrs;
};

// Follows the shell's convention for signals: a child killed by SIGKILL (9) gives 128 + 9 = 137,
// while a plain exit(3) gives 3.
int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

int reap(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return decodeStatus(raw);
}

void ignoreSigpipe() {
    static std::once_flag once;
    // A child that exits without reading its input must not kill the tests.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::vector<std::string> argvFor(const std::filesystem::path& binary,
                                 const std::vector<std::string>& args) {
    std::vector<std::string> argv{binary.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Never returns a negative number, because poll would take that as "wait forever". Fractions are
// cut off, so 0 also stands for less than one millisecond left.
int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// An empty variable counts as unset, here and in ForeignClient, so both agree on which client is
// under test.
std::filesystem::path clientBinary() {
    const char* client = std::getenv("VELTO_TEST_CLIENT");
    return client && *client ? std::filesystem::path(client) : std::filesystem::path(VELTO_BINARY);
}

}  // namespace

bool ForeignClient() {
    const char* client = std::getenv("VELTO_TEST_CLIENT");
    return client && *client;
}

std::filesystem::path ForeignClientTempFolder() {
    const char* temp = std::getenv("VELTO_TEST_CLIENT_TEMP");
    return temp && *temp ? std::filesystem::path(temp) : std::filesystem::path();
}

// VELTO_TEST_CLIENT runs the same scenarios against another build of the
// client, such as the Windows one through Wine (scripts/windows).
CliRunner::CliRunner() : CliRunner(clientBinary()) {}

CliRunner::CliRunner(std::filesystem::path binary) : m_binary(std::move(binary)) {}

void CliRunner::setEnv(const std::string& name, const std::string& value) {
    m_env[name] = value;
}

void CliRunner::unsetEnv(const std::string& name) {
    // Stores an explicit "remove" mark instead of erasing the entry, so that environment() also
    // drops a value inherited from the test process.
    m_env[name] = std::nullopt;
}

// Builds the child's environment in layers, the later ones winning: the test process's variables,
// minus kScrubbed, plus the runner's HOME, then the setEnv and unsetEnv calls. A test can
// therefore bring back a scrubbed name or even remove HOME.
std::vector<std::string> CliRunner::environment() const {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Splits at the first '=', so "A=b=c" becomes the name "A" with the value "b=c".
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    for (const char* name : kScrubbed) vars.erase(name);
    vars["HOME"] = home().string();
    for (const auto& [name, value] : m_env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

CliResult CliRunner::run(const std::vector<std::string>& args) const {
    return runWith(args, std::nullopt);
}

CliResult CliRunner::run(const std::vector<std::string>& args, std::string_view input) const {
    return runWith(args, input);
}

// Without `input` the child reads /dev/null; with it, even when empty, the child reads from a
// pipe.
CliResult CliRunner::runWith(const std::vector<std::string>& args,
                             std::optional<std::string_view> input) const {
    ignoreSigpipe();
    CStrings argv(argvFor(m_binary, args));
    CStrings envp(environment());
    std::string dir = workDir().string();
    PipePair out = makePipe(), err = makePipe();
    PipePair in;
    if (input) in = makePipe();
    Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // From here to execve the child may only make async-signal-safe calls, so it uses nothing
        // but values prepared before the fork.
        int inFd = input ? in.read.get() : devnull.get();
        // The dup2 copies don't inherit close-on-exec, so they survive execve while the original
        // pipe ends close. The chdir comes first, so a relative binary path is resolved against
        // the work folder.
        if (::chdir(dir.c_str()) != 0 || ::dup2(inFd, 0) < 0 || ::dup2(out.write.get(), 1) < 0 ||
            ::dup2(err.write.get(), 2) < 0)
            ::_exit(127);
        ::execve(argv.ptrs[0], argv.ptrs.data(), envp.ptrs.data());
        ::_exit(127);
    }
    // The parent must drop its copies of the child's ends. With a write end still open here, the
    // reads below would never see end of file and the loop would run into the timeout.
    out.write.reset();
    err.write.reset();
    in.read.reset();
    // There is nothing to write, so the child gets its end of input at once.
    if (input && input->empty()) in.write.reset();

    CliResult result;
    std::size_t written = 0;
    auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    // Both outputs are drained in the same loop, since a child blocked on a full error pipe would
    // never finish its standard output. A closed Fd yields -1, which poll skips, leaving its
    // revents at 0.
    while (out.read.get() >= 0 || err.read.get() >= 0) {
        pollfd fds[3] = {
            {out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}, {in.write.get(), POLLOUT, 0}};
        int n = ::poll(fds, 3, msLeft(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "velto did not finish within the safety timeout; killed";
            ::kill(pid, SIGKILL);
            break;
        }
        char buf[65536];
        Fd* readers[2] = {&out.read, &err.read};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int k = 0; k < 2; ++k) {
            // Tests for any event, not just POLLIN: a hang-up may arrive alone, and the read then
            // returns 0 and closes the end.
            if (!fds[k].revents) continue;
            ssize_t got = ::read(readers[k]->get(), buf, sizeof buf);
            if (got > 0)
                sinks[k]->append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                readers[k]->reset();
        }
        if (fds[2].revents) {
            ssize_t put = ::write(in.write.get(), input->data() + written, input->size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            // The child has stopped reading, typically EPIPE now that SIGPIPE is ignored. The rest
            // of the input is dropped without failing the run, and output is still collected.
            if (put < 0 && errno != EINTR && errno != EAGAIN) in.write.reset();
            if (written == input->size()) in.write.reset();
        }
    }
    // The child may close its outputs while still waiting for input. Closing this end before the
    // blocking reap gives it the end of file it needs to exit.
    in.write.reset();
    result.status = reap(pid);
    return result;
}

CliProcess::CliProcess(const CliRunner& runner, const std::vector<std::string>& args) {
    CStrings argv(argvFor(runner.binary(), args));
    CStrings envp(runner.environment());
    std::string dir = runner.workDir().string();
    PipePair out = makePipe(), err = makePipe();
    Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        // Ignored signals stay ignored across execve, and ignoreSigpipe may already have run in
        // this process. The defaults let closeOutput() and signal() act on the child as they would
        // on a normally started program.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &byDefault, nullptr);
        if (::chdir(dir.c_str()) != 0 || ::dup2(devnull.get(), 0) < 0 ||
            ::dup2(out.write.get(), 1) < 0 || ::dup2(err.write.get(), 2) < 0)
            ::_exit(127);
        ::execve(argv.ptrs[0], argv.ptrs.data(), envp.ptrs.data());
        ::_exit(127);
    }
    // The raw descriptors now belong to this object. The write ends close with their PipePairs
    // when the constructor returns, which lets end of file arrive later.
    m_out = out.read.release();
    m_err = err.read.release();
}

CliProcess::~CliProcess() {
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        reap(m_pid);
    }
    closeOutput();
    if (m_err >= 0) ::close(m_err);
}

// Does one poll and at most one read per stream. False means both streams have ended; a timeout or
// an interrupted poll returns true, so callers must check their own deadline.
bool CliProcess::readSome(int waitMs) {
    if (m_out < 0 && m_err < 0) return false;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    int n = ::poll(fds, 2, waitMs);
    if (n <= 0) return true;
    int* ends[2] = {&m_out, &m_err};
    std::string* sinks[2] = {&m_result.out, &m_result.err};
    for (int k = 0; k < 2; ++k) {
        if (!fds[k].revents) continue;
        char buf[65536];
        ssize_t got = ::read(*ends[k], buf, sizeof buf);
        if (got > 0) {
            sinks[k]->append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(*ends[k]);
            *ends[k] = -1;
        }
    }
    return m_out >= 0 || m_err >= 0;
}

bool CliProcess::waitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (!condition()) {
        if (msLeft(deadline) == 0) {
            ADD_FAILURE() << "condition not met within the safety timeout; output so far:\n"
                          << m_result.out << m_result.err;
            // The child is left running here, unlike in wait(); the destructor or a later wait()
            // deals with it.
            return false;
        }
        // Short waits, so that a condition on something other than the
        // output (a file appearing) is seen soon after it holds.
        if (!readSome(2)) return condition();
    }
    return true;
}

bool CliProcess::waitForOutput(std::string_view text) {
    return waitUntil([&] { return m_result.out.find(text) != std::string::npos; });
}

bool CliProcess::waitForError(std::string_view text) {
    return waitUntil([&] { return m_result.err.find(text) != std::string::npos; });
}

void CliProcess::closeOutput() {
    // With the read end gone, the child's next write to standard output raises SIGPIPE or fails
    // with EPIPE. The -1 makes a second call harmless.
    if (m_out >= 0) ::close(std::exchange(m_out, -1));
}

void CliProcess::signal(int sig) {
    if (!m_reaped) ::kill(m_pid, sig);
}

// Can be called again: the streams are then closed and m_reaped is set, so the same result comes
// back.
CliResult CliProcess::wait() {
    auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (readSome(msLeft(deadline))) {
        if (msLeft(deadline) == 0) {
            ADD_FAILURE() << "velto did not finish within the safety timeout; killed";
            ::kill(m_pid, SIGKILL);
            break;
        }
    }
    if (!m_reaped) {
        m_result.status = reap(m_pid);
        m_reaped = true;
    }
    return m_result;
}

PtySession::PtySession(const CliRunner& runner, const std::vector<std::string>& args) {
    CStrings argv(argvFor(runner.binary(), args));
    std::vector<std::string> env = runner.environment();
    // The runner scrubs TERM, so a terminal session needs a default. A value from setEnv("TERM",
    // ...) is kept, but after unsetEnv("TERM") the default is still added.
    bool hasTerm = std::ranges::any_of(env, [](const auto& e) { return e.starts_with("TERM="); });
    if (!hasTerm) env.push_back("TERM=xterm-256color");
    CStrings envp(env);
    std::string dir = runner.workDir().string();

    // A cooked terminal with echo, as at an interactive console, but
    // without turning "\n" into "\r\n" on output.
    termios tio{};
    tio.c_iflag = ICRNL | IXON;
    tio.c_oflag = OPOST;
    tio.c_cflag = CS8 | CREAD;
    // ICANON hands input to the program line by line, ISIG turns the VINTR byte into SIGINT, and
    // ECHO makes sent text show up in m_output too.
    tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    tio.c_cc[VINTR] = 3;
    tio.c_cc[VEOF] = 4;
    tio.c_cc[VERASE] = 127;
    tio.c_cc[VKILL] = 21;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;

    // The child gets the terminal's other side as its standard input, output and error and as its
    // controlling terminal, so both output streams arrive mixed in m_master.
    m_pid = ::forkpty(&m_master, nullptr, &tio, &ws);
    if (m_pid < 0) throw std::runtime_error("forkpty failed");
    if (m_pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execve(argv.ptrs[0], argv.ptrs.data(), envp.ptrs.data());
        ::_exit(127);
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
    // A negative m_status means the child has not been reaped yet.
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        reap(m_pid);
    }
    if (m_master >= 0) ::close(m_master);
}

void PtySession::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(m_master, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ADD_FAILURE() << "writing to the terminal failed: " << std::strerror(errno);
            return;
        }
        // A write may take only part of the bytes; if 3 of 10 go through, the loop carries on with
        // the remaining 7.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void PtySession::sendLine(std::string_view line) {
    send(line);
    send("\n");
}

void PtySession::sendEof() {
    // The byte equals the VEOF character set in the constructor. The terminal reports end of input
    // only at the start of a line; after unfinished text it just passes that text on.
    send("\x04");
}

// Appends one chunk of output, or returns false for good once m_eof is set. The timeout starts
// afresh on each call, so it limits silence and not the length of the whole session.
bool PtySession::readMore() {
    if (m_eof) return false;
    auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (true) {
        pollfd pfd{m_master, POLLIN, 0};
        int n = ::poll(&pfd, 1, msLeft(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            ADD_FAILURE() << "no terminal output within the safety timeout; output so far:\n"
                          << m_output;
            ::kill(m_pid, SIGKILL);
            // Marks the output as ended so that wait() goes straight on to reap the killed child.
            m_eof = true;
            return false;
        }
        char buf[4096];
        ssize_t got = ::read(m_master, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        // Linux reports EIO once the program has closed its side.
        if (got <= 0) {
            m_eof = true;
            return false;
        }
        m_output.append(buf, static_cast<std::size_t>(got));
        return true;
    }
}

// Searches only behind the previous match, so each call uses up its text. With output "> a\n> "
// and m_matched at 0, waiting for "> " sets m_matched to 2, and a second wait finds the next
// prompt at 4 and sets it to 6. The echo of sent text can match as well.
bool PtySession::waitFor(std::string_view text) {
    while (true) {
        auto pos = m_output.find(text, m_matched);
        if (pos != std::string::npos) {
            m_matched = pos + text.size();
            return true;
        }
        if (!readMore()) return false;
    }
}

// The view points into m_output, so it is valid only until the next call that reads more output.
std::string_view PtySession::unmatched() const {
    return std::string_view(m_output).substr(m_matched);
}

int PtySession::wait() {
    // Reads to the end before reaping, since a program blocked on a full terminal buffer would
    // never exit.
    while (readMore()) {
    }
    if (m_status < 0) m_status = reap(m_pid);
    return m_status;
}

}  // namespace velto::test
