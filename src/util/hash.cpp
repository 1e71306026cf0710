#include "util/hash.hpp"

#include "util/input_file.hpp"
#include "util/interrupt.hpp"
#include "util/path_text.hpp"

namespace velto::util {

Result<std::string> ComputeMD5String(std::string_view text) {
    VELTO_TRY(md5, Md5::Create());
    md5.update(text);
    return md5.hexDigest();
}

// Files are read through InputFile, which opens regular files alone.
Result<std::string> ComputeFileHash(const PathInput& path) {
    VELTO_TRY(file, InputFile::OpenRegular(path));
    VELTO_TRY(md5, Md5::Create());
    // 256 KiB keeps system calls few without holding more than a chunk at a time.
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        // A large asset takes a while; an interrupt must not wait for it.
        if (InterruptRequested()) return Fail("interrupted");
        VELTO_TRY(n, file.read(buffer));
        if (n == 0) break;
        md5.update(std::string_view(buffer.data(), n));
    }
    return md5.hexDigest();
}

}  // namespace velto::util
