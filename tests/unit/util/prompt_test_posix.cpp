// The prompts where POSIX alone can set the scene: a pipe that is no
// terminal, and a hidden answer typed once echo is off. The answers typed at
// a terminal are in prompt_test.cpp, for every system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "util/prompt.hpp"

namespace velto::util {
namespace {

// Puts a new file descriptor on standard input (and standard output, to keep
// prompt texts out of the test log) for its lifetime.
class Redirect {
public:
    explicit Redirect(int in) {
        m_in = ::dup(STDIN_FILENO);
        m_out = ::dup(STDOUT_FILENO);
        ::dup2(in, STDIN_FILENO);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        ::close(devnull);
    }
    ~Redirect() {
        ::dup2(m_in, STDIN_FILENO);
        ::dup2(m_out, STDOUT_FILENO);
        ::close(m_in);
        ::close(m_out);
    }

private:
    int m_in, m_out;
};

// A pseudo-terminal whose slave side is standard input; typed text goes in
// through the master side.
class Terminal {
public:
    Terminal() {
        ::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr);
        m_redirect.emplace(m_slave);
    }
    ~Terminal() {
        if (m_typist.joinable()) m_typist.join();
        m_redirect.reset();
        ::close(m_slave);
        ::close(m_master);
    }
    // Type once the prompt has switched echo off, so that the bytes reach the
    // hidden reader instead of the line editor.
    void typeHidden(std::string text) {
        m_typist = std::thread([this, text] {
            for (;;) {
                termios mode{};
                if (::tcgetattr(m_master, &mode) == 0 && !(mode.c_lflag & ECHO)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            type(text);
        });
    }
    void type(std::string_view text) {
        ASSERT_EQ(::write(m_master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    int m_master = -1, m_slave = -1;
    std::optional<Redirect> m_redirect;
    std::thread m_typist;
};

// The policy of a run without --yes, standard input as the test left it.
PromptPolicy here() {
    return PromptPolicy::ForThisProcess(false);
}

TEST(Prompts, UnattendedRules) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "typed\n", 6), 6);
    ::close(fds[1]);
    Redirect r(fds[0]);
    ::close(fds[0]);

    EXPECT_FALSE(IsTerminalInteractive());
    EXPECT_EQ(PromptString(here(), "Folder:", "docs").value(), "docs");
    EXPECT_EQ(PromptString(here(), "Name:", "").error().text(),
              "non-interactive terminal detected but no default value provided for prompt: Name:");
    EXPECT_EQ(Prompt(here(), "Name:").error().text(),
              "non-interactive terminal detected but input required for prompt: Name:");
    EXPECT_EQ(PromptPassword(here(), "Token:").error().text(),
              "non-interactive terminal detected but password input required");
    EXPECT_EQ(SelectFromList(here(), "Pick:", {"a"}).error().text(),
              "non-interactive terminal detected but selection required");
    EXPECT_EQ(ConfirmPrompt(here(), "Go?").error().text(),
              "non-interactive terminal detected and confirmation required for: Go?\n"
              "Use --yes flag to automatically confirm all prompts");
    const PromptPolicy yes = PromptPolicy::ForThisProcess(true);
    EXPECT_EQ(ConfirmPrompt(yes, "Go?").value(), true);
}

TEST(Prompts, PasswordKeepsSpacesAndHonoursBackspace) {
    Terminal t;
    t.typeHidden(" ab\x7f\x08xc \r");
    EXPECT_EQ(PromptPassword(here(), "Token:").value(), " xc ");
}

}  // namespace
}  // namespace velto::util
