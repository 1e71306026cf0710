#include "publish/drift_record.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "publish/read_file.hpp"
#include "util/atomic_file.hpp"
#include "util/file_system.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

using nlohmann::json;

// Written first, so that a file of another kind or a later format is never
// taken for a record.
constexpr std::string_view kFormat = "velto platform hashes 1";

bool readHashes(const json& from, DriftRecord::Hashes& into) {
    if (!from.is_object()) return false;
    for (const auto& [path, hash] : from.items()) {
        if (!hash.is_string()) return false;
        into.emplace(path, hash.get<std::string>());
    }
    return true;
}

}  // namespace

Result<std::filesystem::path> DriftRecord::FileFor(const std::filesystem::path& folder,
                                                   std::string_view platform,
                                                   std::string_view service) {
    // A newline cannot occur in a URL or an id, so no two pairs meet.
    std::string key{platform};
    key += '\n';
    key += service;
    VELTO_TRY(name, util::ComputeMD5String(key));
    return folder / (name + ".json");
}

DriftRecord DriftRecord::Load(std::filesystem::path file, std::string platform,
                              std::string service) {
    DriftRecord record;
    record.m_file = std::move(file);
    record.m_platform = std::move(platform);
    record.m_service = std::move(service);
    auto text = readWholeFile(record.m_file);
    if (!text) return record;
    json document = json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return record;
    // Only a record of this very platform and service speaks of it.
    auto field = [&](const char* key) {
        auto it = document.find(key);
        return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (field("format") != kFormat || field("platform") != record.m_platform ||
        field("service") != record.m_service)
        return record;
    Hashes pages, assets;
    if (!readHashes(document.value("pages", json()), pages) ||
        !readHashes(document.value("assets", json()), assets))
        return record;
    record.m_pages = std::move(pages);
    record.m_assets = std::move(assets);
    return record;
}

std::string DriftRecord::text() const {
    json document = json::object();
    document["format"] = kFormat;
    document["platform"] = m_platform;
    document["service"] = m_service;
    document["pages"] = json(m_pages);
    document["assets"] = json(m_assets);
    // Paths need not be UTF-8; one that is not cannot be told apart later
    // and is simply not claimed.
    return document.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

Status DriftRecord::save() const {
    VELTO_TRY_STATUS(util::MakePrivateFolders(m_file.parent_path()));
    return util::WriteFileAtomic(
        m_file, text(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

const std::string* DriftRecord::find(const Hashes& hashes, std::string_view path) {
    auto it = hashes.find(path);
    return it == hashes.end() ? nullptr : &it->second;
}

std::vector<std::string> findDrift(const std::vector<RemoteHash>& remote,
                                   const DriftRecord::Hashes& recorded,
                                   const DriftRecord::Hashes& local) {
    std::vector<std::string> drifted;
    std::unordered_set<std::string_view> seen;
    for (const auto& [path, hash] : remote) {
        if (hash.empty() || !seen.insert(path).second) continue;
        auto known = recorded.find(path);
        if (known == recorded.end() || known->second.empty() || known->second == hash) continue;
        auto mine = local.find(path);
        if (mine != local.end() && mine->second == hash) continue;
        drifted.emplace_back(path);
    }
    return drifted;
}

}  // namespace velto::publish
