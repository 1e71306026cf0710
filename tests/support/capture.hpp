#pragma once

#include <string>

namespace velto::test {

// Capture what is written to a file descriptor (the console writes to 1 and 2
// directly) into a temporary file for a scope; `text()` restores the
// descriptor and returns the bytes written meanwhile. The destructor restores
// it too, so a failing assertion cannot leave output redirected.
class FdCapture {
public:
    explicit FdCapture(int fd);
    ~FdCapture();
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Stop capturing (if still capturing) and return everything captured.
    std::string text();

private:
    void restore();

    int m_fd;
    int m_saved = -1;
    int m_file = -1;
};

// Standard output captured for a scope.
class StdoutCapture : public FdCapture {
public:
    StdoutCapture() : FdCapture(1) {}
};

// Standard error captured for a scope.
class StderrCapture : public FdCapture {
public:
    StderrCapture() : FdCapture(2) {}
};

}  // namespace velto::test
