#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "typed_input.hpp"

namespace velto::test {

// The slave side of a pseudo-terminal on standard input, standard output on
// /dev/null to keep prompt texts out of the test log; the text goes in
// through the master side, as typed.
struct TypedInput::Parts {
    int master = -1, slave = -1, savedIn = -1, savedOut = -1;
};

TypedInput::TypedInput(std::string text, End end) : m_parts(std::make_unique<Parts>()) {
    Parts& p = *m_parts;
    ::openpty(&p.master, &p.slave, nullptr, nullptr, nullptr);
    p.savedIn = ::dup(STDIN_FILENO);
    p.savedOut = ::dup(STDOUT_FILENO);
    ::dup2(p.slave, STDIN_FILENO);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::close(devnull);
    // Ctrl-D twice: the first hands over a line without its feed, the second
    // reads as the end.
    if (end == End::Closed) text += "\x04\x04";
    EXPECT_EQ(::write(p.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TypedInput::~TypedInput() {
    Parts& p = *m_parts;
    ::dup2(p.savedIn, STDIN_FILENO);
    ::dup2(p.savedOut, STDOUT_FILENO);
    ::close(p.savedIn);
    ::close(p.savedOut);
    ::close(p.slave);
    ::close(p.master);
}

util::PromptPolicy TypedInput::policy() const {
    return util::PromptPolicy::ForThisProcess(false);
}

}  // namespace velto::test
