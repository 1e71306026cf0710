#include "publish/read_file.hpp"

#include "util/folders.hpp"
#include "util/input_file.hpp"

namespace velto::publish {

Result<std::string> readWholeFile(const std::string& path) {
    // A named pipe that happens to end in ".md" must not hang the walk
    // waiting for a writer: only regular files are opened.
    VELTO_TRY(file, util::InputFile::OpenRegular(path));
    return file.readAll();
}

Result<std::string> readSeenFile(const std::string& path) {
    VELTO_TRY(file, util::InputFile::OpenSeenRegular(path));
    return file.readAll();
}

Result<std::string> currentFolder() {
    auto cwd = util::CurrentFolder();
    if (!cwd) return Fail(Error::Wrap("getwd", cwd.error()));
    // Forward slashes on every system, as the lexical path functions and the
    // walk write them.
    std::u8string text = cwd->generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velto::publish
