#pragma once

#include <string>

namespace velto::test {

// Capture what is written to file descriptor 1 (the console writes there
// directly) into a temporary file for a scope; `text()` restores standard
// output and returns the bytes written meanwhile. The destructor restores it
// too, so a failing assertion cannot leave output redirected.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stop capturing (if still capturing) and return everything captured.
    std::string text();

private:
    void restore();

    int m_saved = -1;
    int m_file = -1;
};

}  // namespace velto::test
