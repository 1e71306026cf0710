#include "util/atomic_file.hpp"

#include "util/file_system.hpp"
#include "util/temp_file.hpp"

namespace velto::util {

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                       std::filesystem::perms permissions) {
    if (auto old = StatPath(path)) permissions = old->permissions;

    VELTO_TRY(temp, TempFile::Create(path.string() + ".tmp-"));
    VELTO_TRY_STATUS(temp.setPermissions(permissions));
    VELTO_TRY_STATUS(temp.write(bytes));
    VELTO_TRY_STATUS(temp.sync());
    return temp.replace(path);
}

}  // namespace velto::util
