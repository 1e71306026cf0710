/*
 * Gives each test a private folder that lives as long as its TempDir object. The constructor
 * claims a new name under the system's temporary folder, the other methods resolve relative paths
 * against it, and the destructor clears the tree. Errors throw while the folder is being set up
 * but are swallowed during removal.
 */
#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velto::test {

// Made by hand rather than with mkdtemp, which Windows lacks: a random name,
// created exclusively (create_directory says false when it exists), then
// closed to everyone but the owner.
TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / fmt::format("velto-test-{:08x}", random());
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            // Resolves symbolic links in the base, so that paths built from it compare equal to
            // resolved ones.
            m_path = std::filesystem::canonical(candidate);
            return;
        }
        // False without an error means that the name is taken, so the next attempt draws another;
        // a real error ends the search.
        if (ec) throw std::filesystem::filesystem_error("create temporary folder", candidate, ec);
    }
    throw std::runtime_error("no free temporary folder name in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so the second test keeps permissions outside the tree
        // unchanged. The change happens before the iterator steps into the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
    // Must be a relative path: joining an absolute one would drop m_path.
    auto p = m_path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
}

std::filesystem::path TempDir::mkdir(std::string_view relative) const {
    auto p = m_path / relative;
    std::filesystem::create_directories(p);
    return p;
}

std::string TempDir::read(std::string_view relative) const {
    return ReadFile(m_path / relative);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace velto::test
