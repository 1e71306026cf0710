#include "publish/read_file.hpp"

#include <fmt/format.h>

#include "util/folders.hpp"
#include "util/input_file.hpp"

namespace velto::publish {

Result<std::string> readWholeFile(const std::string& path) {
    // Non-blocking, so a named pipe that happens to end in ".md" cannot hang
    // the walk waiting for a writer; it is refused below.
    VELTO_TRY(file, util::InputFile::OpenPath(path, util::InputFile::Open::NonBlocking));
    VELTO_TRY(info, file.info());
    if (info.kind == util::FileKind::Other)
        return Fail(fmt::format("read {}: not a regular file", path));
    return file.readAll();
}

Result<std::string> currentFolder() {
    auto cwd = util::CurrentFolder();
    if (!cwd) return Fail(Error::Wrap("getwd", cwd.error()));
    return cwd->string();
}

}  // namespace velto::publish
