#include "util/input_file.hpp"

#include <utility>

namespace velto::util {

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

Result<std::string> InputFile::readAll(std::size_t limit) {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        VELTO_TRY(n, read(buffer));
        if (n == 0) return bytes;
        bytes.append(buffer, n);
        if (bytes.size() > limit) return bytes;
    }
}

}  // namespace velto::util
