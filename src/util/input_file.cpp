#include "util/input_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <utility>

#include "util/interrupt.hpp"
#include "util/sys_error.hpp"

namespace velto::util {
namespace {

Status refuseIrregular(const FileInfo& info, const std::string& path) {
    if (info.isFolder()) return Fail(SysError("read", path, EISDIR));
    if (!info.isRegular()) return Fail(fmt::format("read {}: not a regular file", path));
    return {};
}

}  // namespace

InputFile::InputFile(int descriptor, std::string path)
    : m_descriptor(descriptor), m_path(std::move(path)) {}

InputFile::InputFile(InputFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

InputFile::~InputFile() {
    close();
}

Result<InputFile> InputFile::OpenRegular(std::string path) {
    // Look first, so that a device is never opened at all. A path that cannot
    // be looked up is left to the open, which reports it in its own words.
    if (auto info = StatPath(path)) VELTO_TRY_STATUS(refuseIrregular(*info, path));
    // Something else may have taken the file's place since: open without
    // waiting and look again at what was actually opened. For a regular file
    // the non-blocking mode changes nothing.
    VELTO_TRY(file, OpenPath(std::move(path), Open::NonBlocking));
    VELTO_TRY(info, file.info());
    VELTO_TRY_STATUS(refuseIrregular(info, file.path()));
    return file;
}

Result<std::string> InputFile::readAll(std::size_t limit) {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        if (InterruptRequested()) return Fail("interrupted");
        VELTO_TRY(n, read(buffer));
        if (n == 0) return bytes;
        bytes.append(buffer, n);
        if (bytes.size() > limit) return bytes;
    }
}

}  // namespace velto::util
