#include "publish/drift_record.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "publish/read_file.hpp"
#include "util/atomic_file.hpp"
#include "util/file_system.hpp"
#include "util/folders.hpp"
#include "util/hash.hpp"
#include "util/path_text.hpp"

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

// The record's text as JSON, or a discarded value when it is none.
json readDocument(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    if (!text) return json(json::value_t::discarded);
    json document = json::parse(*text, nullptr, false);
    if (!document.is_object()) return json(json::value_t::discarded);
    return document;
}

std::string stringField(const json& document, const char* key) {
    auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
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
    const json document = readDocument(record.m_file);
    if (document.is_discarded()) return record;
    // Only a record of this very platform and service speaks of it.
    if (stringField(document, "format") != kFormat ||
        stringField(document, "platform") != record.m_platform ||
        stringField(document, "service") != record.m_service)
        return record;
    Hashes pages, assets;
    if (!readHashes(document.value("pages", json()), pages) ||
        !readHashes(document.value("assets", json()), assets))
        return record;
    record.m_pages = std::move(pages);
    record.m_assets = std::move(assets);
    record.m_slug = stringField(document, "slug");
    // Kept later than the hashes: a record without them, or with ones that
    // cannot be read, still has its hashes and only says nothing of files.
    Hashes sources;
    if (document.contains("sources") && readHashes(document["sources"], sources))
        record.m_sources = std::move(sources);
    return record;
}

std::optional<DriftRecord> DriftRecord::FindBySlug(const std::filesystem::path& folder,
                                                   std::string_view platform,
                                                   std::string_view slug) {
    if (slug.empty()) return std::nullopt;
    auto names = util::ListFolder(folder);
    if (!names) return std::nullopt;
    std::optional<std::filesystem::path> newest;
    std::string service;
    std::chrono::system_clock::time_point newestTime{};
    for (const std::string& name : *names) {
        if (!name.ends_with(".json")) continue;
        const std::filesystem::path file = folder / util::PathFromUtf8(name);
        const json document = readDocument(file);
        if (document.is_discarded() || stringField(document, "format") != kFormat ||
            stringField(document, "platform") != platform || stringField(document, "slug") != slug)
            continue;
        auto info = util::StatPath(file);
        if (!info || !info->isRegular()) continue;
        // Of two written in the same instant, the one first by name, so that
        // the answer does not follow the order the folder lists them in.
        if (newest &&
            (info->modified < newestTime || (info->modified == newestTime && file > *newest)))
            continue;
        newest = file;
        newestTime = info->modified;
        service = stringField(document, "service");
    }
    if (!newest) return std::nullopt;
    return Load(*newest, std::string(platform), std::move(service));
}

std::string DriftRecord::text() const {
    json document = json::object();
    document["format"] = kFormat;
    document["platform"] = m_platform;
    document["service"] = m_service;
    if (!m_slug.empty()) document["slug"] = m_slug;
    document["pages"] = json(m_pages);
    document["assets"] = json(m_assets);
    if (!m_sources.empty()) document["sources"] = json(m_sources);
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

Result<std::filesystem::path> DriftRecordFolder() {
    VELTO_TRY(cache, util::UserCacheFolder());
    return cache / "velto-published";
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
