#include "publish/read_file.hpp"

#include "util/input_file.hpp"

namespace velto::publish {

Result<std::string> readWholeFile(const util::PathInput& path) {
    // A named pipe that happens to end in ".md" must not hang the walk
    // waiting for a writer: only regular files are opened.
    VELTO_TRY(file, util::InputFile::OpenRegular(path));
    return file.readAll();
}

Result<std::string> readSeenFile(const util::PathInput& path) {
    VELTO_TRY(file, util::InputFile::OpenSeenRegular(path));
    return file.readAll();
}

}  // namespace velto::publish
