#include "util/input_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_path(std::move(other.m_path)),
      m_seenSize(other.m_seenSize) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
        m_seenSize = other.m_seenSize;
    }
    return *this;
}

InputFile::~InputFile() {
    close();
}

Result<InputFile> InputFile::OpenRegular(const PathInput& path) {
    // Look first, so that a device is never opened at all. A path that cannot
    // be looked up is left to the open, which reports it in its own words.
    if (auto info = StatPath(path)) VELTO_TRY_STATUS(refuseIrregular(*info, path.shown()));
    return OpenSeenRegular(path);
}

Result<InputFile> InputFile::OpenSeenRegular(const PathInput& path) {
    // Something else may have taken the file's place since it was seen: open
    // without waiting and look again at what was actually opened. For a
    // regular file the non-blocking mode changes nothing.
    VELTO_TRY(file, OpenPath(path, Open::NonBlocking));
    VELTO_TRY(info, file.info());
    VELTO_TRY_STATUS(refuseIrregular(info, file.path()));
    file.m_seenSize = info.size;
    return file;
}

Result<std::string> InputFile::readAll(std::size_t limit) {
    // Read straight into the text, sized at first for the whole file and one
    // byte more, so that the read that finds the end needs no more room; a
    // file that grows meanwhile (or one of unknown size) is read on in steps
    // of at least 64 KiB.
    constexpr std::size_t kStep = 64 * 1024;
    std::size_t room = kStep;
    std::optional<std::int64_t> size = m_seenSize;
    if (!size)
        if (auto facts = info()) size = facts->size;
    if (size && *size > 0)
        room = static_cast<std::size_t>(
                   std::min<std::uint64_t>(static_cast<std::uint64_t>(*size), limit)) +
               1;
    std::string bytes;
    std::size_t used = 0;
    for (;;) {
        if (InterruptRequested()) return Fail("interrupted");
        if (used == bytes.size()) {
            const std::size_t grown = room ? room : used + std::max(kStep, used / 2);
            // Every byte past `used` is written by read() before it is kept.
            bytes.resize_and_overwrite(grown, [](char*, std::size_t size) { return size; });
            room = 0;
        }
        auto n = read(std::span<char>(bytes.data() + used, bytes.size() - used));
        if (!n) return Fail(std::move(n).error());
        used += *n;
        if (*n == 0 || used > limit) {
            bytes.resize(used);
            return bytes;
        }
    }
}

}  // namespace velto::util
