#pragma once

#include <filesystem>
#include <system_error>

namespace velto::test {

// Change the current working folder for a scope and change it back on the
// way out, so tests of code that works relative to it stay independent.
class CwdGuard {
public:
    explicit CwdGuard(const std::filesystem::path& to)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~CwdGuard() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::filesystem::path m_previous;
};

}  // namespace velto::test
