#include "util/hash.hpp"

#include "util/input_file.hpp"

namespace velto::util {

Result<std::string> ComputeFileHash(const std::filesystem::path& path) {
    auto file = InputFile::OpenPath(path.string());
    if (!file) return Fail(std::move(file).error());

    Md5 md5;
    // 256 KiB keeps system calls few without holding more than a chunk at a time.
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        auto n = file->read(buffer);
        if (!n) return Fail(std::move(n).error());
        if (*n == 0) break;
        md5.update(std::string_view(buffer.data(), *n));
    }
    return md5.hexDigest();
}

std::string ComputeMD5String(std::string_view text) {
    Md5 md5;
    md5.update(text);
    return md5.hexDigest();
}

}  // namespace velto::util
