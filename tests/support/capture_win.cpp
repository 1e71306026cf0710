/*
 * Redirects a C runtime descriptor to a temporary file, restores it from a saved duplicate, and
 * reads the file back from its start once output has been flushed.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/capture.hpp"

namespace velto::test {

// The console writes through the standard handles; the C runtime's _dup2 on
// descriptors 1 and 2 moves those handles too, so the capture sees them.
FdCapture::FdCapture(int fd) : m_fd(fd) {
    std::fflush(nullptr);
    wchar_t name[MAX_PATH];
    if (!::GetTempFileNameW(std::filesystem::temp_directory_path().c_str(), L"vcp", 0, name))
        throw std::runtime_error("GetTempFileName failed");
    // GetTempFileNameW has already created the file, so _O_CREAT is not needed. Binary mode keeps
    // line ends as written, and _O_TEMPORARY deletes the file when its last descriptor closes.
    m_file = ::_wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (m_file < 0) throw std::runtime_error("cannot open the capture file");
    m_saved = ::_dup(m_fd);
    if (m_saved < 0 || ::_dup2(m_file, m_fd) < 0) {
        ::_close(m_file);
        throw std::runtime_error("cannot redirect the output");
    }
}

FdCapture::~FdCapture() {
    restore();
    if (m_file >= 0) ::_close(m_file);
}

void FdCapture::restore() {
    if (m_saved < 0) return;
    std::fflush(nullptr);
    ::_dup2(m_saved, m_fd);
    ::_close(m_saved);
    m_saved = -1;
}

std::string FdCapture::text() {
    restore();
    std::string out;
    char buffer[4096];
    ::_lseeki64(m_file, 0, SEEK_SET);
    // _read advances the file position that was just rewound, and returns 0 at the end or -1 on
    // error.
    for (;;) {
        const int n = ::_read(m_file, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace velto::test
