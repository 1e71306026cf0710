#include "util/hash.hpp"

namespace velto::util {

std::string ComputeMD5String(std::string_view text) {
    Md5 md5;
    md5.update(text);
    return md5.hexDigest();
}

}  // namespace velto::util
