#include "publish/drift_record.hpp"

#include <simdjson.h>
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

// A record of 20,000 pages is megabytes of JSON read on every run, so it is
// parsed without a tree of allocations; the writer below uses nlohmann.
bool readHashes(simdjson::dom::element from, DriftRecord::Hashes& into) {
    simdjson::dom::object object;
    if (from.get_object().get(object)) return false;
    for (const auto field : object) {
        std::string_view hash;
        if (field.value.get_string().get(hash)) return false;
        // The last of duplicate keys counts, as JSON readers take it.
        into.insert_or_assign(std::string(field.key), std::string(hash));
    }
    return true;
}

std::string stringField(simdjson::dom::object document, const char* key) {
    std::string_view value;
    if (document[key].get_string().get(value)) return std::string();
    return std::string(value);
}

// Hand the record file's top-level object to `use`; false when the file
// cannot be read or is not a JSON object.
template <class Use>
bool withDocument(const std::filesystem::path& file, Use&& use) {
    auto text = readWholeFile(file);
    if (!text) return false;
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(*text);
    simdjson::dom::object document;
    if (parser.parse(padded).get_object().get(document)) return false;
    use(document);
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
    withDocument(record.m_file, [&](simdjson::dom::object document) {
        // Only a record of this very platform and service speaks of it.
        if (stringField(document, "format") != kFormat ||
            stringField(document, "platform") != record.m_platform ||
            stringField(document, "service") != record.m_service)
            return;
        simdjson::dom::element pagesRead, assetsRead;
        Hashes pages, assets;
        if (document["pages"].get(pagesRead) || document["assets"].get(assetsRead) ||
            !readHashes(pagesRead, pages) || !readHashes(assetsRead, assets))
            return;
        record.m_pages = std::move(pages);
        record.m_assets = std::move(assets);
        record.m_slug = stringField(document, "slug");
        record.m_stored = true;
        // Kept later than the hashes: a record without them, or with ones
        // that cannot be read, still has its hashes and only says nothing of
        // files.
        simdjson::dom::element sources;
        Hashes read;
        if (!document["sources"].get(sources) && readHashes(sources, read))
            record.m_sources = std::move(read);
    });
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
        bool matches = false;
        std::string itsService;
        withDocument(file, [&](simdjson::dom::object document) {
            matches = stringField(document, "format") == kFormat &&
                      stringField(document, "platform") == platform &&
                      stringField(document, "slug") == slug;
            itsService = stringField(document, "service");
        });
        if (!matches) continue;
        auto info = util::StatPath(file);
        if (!info || !info->isRegular()) continue;
        // Of two written in the same instant, the one first by name, so that
        // the answer does not follow the order the folder lists them in.
        if (newest &&
            (info->modified < newestTime || (info->modified == newestTime && file > *newest)))
            continue;
        newest = file;
        newestTime = info->modified;
        service = std::move(itsService);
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
