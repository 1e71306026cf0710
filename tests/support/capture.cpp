/*
 * Points descriptor 1 at an unlinked temporary file and keeps a duplicate of the original, which
 * text() or the destructor puts back before the file is read or closed.
 */
#include "support/capture.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace velto::test {

StdoutCapture::StdoutCapture() {
    // Text buffered before the capture would otherwise be flushed into the file later.
    std::fflush(stdout);
    std::string name = "/tmp/velto-capture-XXXXXX";
    m_file = ::mkstemp(name.data());
    if (m_file < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name.c_str());
    m_saved = ::dup(STDOUT_FILENO);
    if (m_saved < 0 || ::dup2(m_file, STDOUT_FILENO) < 0) {
        ::close(m_file);
        throw std::runtime_error("cannot redirect standard output");
    }
}

StdoutCapture::~StdoutCapture() {
    restore();
    if (m_file >= 0) ::close(m_file);
}

void StdoutCapture::restore() {
    if (m_saved < 0) return;
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    m_saved = -1;
}

std::string StdoutCapture::text() {
    restore();
    std::string out;
    char buffer[4096];
    // pread takes its own offset, so it starts at byte 0 although the writes moved the file
    // position.
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(m_file, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return out;
}

}  // namespace velto::test
