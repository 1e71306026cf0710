/*
 * Swaps the given descriptor for an unlinked temporary file, whose storage lasts as long as a
 * descriptor is open on it. text() first restores the original, then reads the file.
 */
#include "support/capture.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace velto::test {

FdCapture::FdCapture(int fd) : m_fd(fd) {
    // Flushes all output streams, as any of them may be the one that writes to m_fd.
    std::fflush(nullptr);
    std::string name = "/tmp/velto-capture-XXXXXX";
    m_file = ::mkstemp(name.data());
    if (m_file < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name.c_str());
    m_saved = ::dup(m_fd);
    if (m_saved < 0 || ::dup2(m_file, m_fd) < 0) {
        ::close(m_file);
        throw std::runtime_error("cannot redirect the output");
    }
}

FdCapture::~FdCapture() {
    restore();
    if (m_file >= 0) ::close(m_file);
}

void FdCapture::restore() {
    if (m_saved < 0) return;
    std::fflush(nullptr);
    ::dup2(m_saved, m_fd);
    ::close(m_saved);
    // Makes a second restore do nothing, so the destructor can follow text().
    m_saved = -1;
}

std::string FdCapture::text() {
    restore();
    std::string out;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(m_file, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return out;
}

}  // namespace velto::test
