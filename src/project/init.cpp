#include "project/init.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "console/console.hpp"
#include "project/load.hpp"
#include "project/write.hpp"
#include "util/sys_error.hpp"

namespace velto::project {
namespace {

namespace fs = std::filesystem;

// Create the file exclusively and write all bytes. O_EXCL also refuses a
// symbolic link in the file's place, so nothing is written through one. A
// file this call created is removed again when the write fails.
Status writeNewFile(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return Fail(errors::VeltoYamlExistsError());
        return Fail(util::SysError("open", path.string(), errno));
    }
    util::FdCloser closer(fd);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Error err = util::SysError("write", path.string(), errno);
            ::unlink(path.c_str());
            return Fail(std::move(err));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(closer.fd) != 0) {
        closer.fd = -1;
        Error err = util::SysError("close", path.string(), errno);
        ::unlink(path.c_str());
        return Fail(std::move(err));
    }
    closer.fd = -1;
    return {};
}

std::string defaultSlug(std::string_view name) {
    std::string slug = SanitizeForSlug(GetCurrentFolderName());
    return slug.empty() ? SanitizeForSlug(name) : slug;
}

void printResult(const std::string& path) {
    console::PrintSuccess("Successfully initialized VeltoDocs project!");
    console::PrintKeyValue("Configuration file", path);
    console::PrintInfo("\nYou can now edit this file to customize your project settings.");
    console::PrintInfo("Organization will be determined from your API token when publishing.");
    console::PrintInfo("Use 'velto docs publish' to publish your documentation.");
}

}  // namespace

std::string GetCurrentFolderName() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return {};
    std::string name = cwd.filename().string();
    // The root folder has no last element; it is its own name.
    return name.empty() ? cwd.string() : name;
}

Status InitProject(std::string_view name, std::string_view slug, std::string_view description,
                   const std::vector<std::string>& tags, std::string_view docsFolder,
                   std::string_view readmePath, const std::vector<std::string>& assetExtensions,
                   std::string_view apiSpecPath) {
    struct stat st {};
    if (::stat(std::string(kVeltoYaml).c_str(), &st) == 0)
        return Fail(errors::VeltoYamlExistsError());

    InitVeltoConfig config;
    config.Service = name;
    config.Slug = slug.empty() ? defaultSlug(name) : std::string(slug);
    config.Description = description;
    config.Tags = tags;
    config.Config.DocsFolder = docsFolder;
    config.Config.ReadmePath = readmePath;
    config.Config.AssetExtensions = assetExtensions;
    config.Config.ApiSpecPath = apiSpecPath;
    auto bytes = SerializeVeltoYaml(config);
    if (!bytes) return Fail(Error::Wrap("failed to create configuration", bytes.error()));

    fs::path file(kVeltoYaml);
    if (auto written = writeNewFile(file, *bytes); !written) {
        if (written.error().isUserError()) return written;
        return Fail(Error::Wrap("failed to write configuration file", written.error()));
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    printResult(ec ? std::string(kVeltoYaml) : absolute.string());
    return {};
}

}  // namespace velto::project
