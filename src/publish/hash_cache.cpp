#include "publish/hash_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "util/atomic_file.hpp"
#include "util/hash.hpp"
#include "util/input_file.hpp"

namespace velto::publish {
namespace {

// The cache file: a header, then the body it describes.
//   magic "velto hc", u32 byte-order mark, u32 format version, u64 body size,
//   u64 checksum of the body;
//   body: the project folder, the page inputs digest, the kept lists (service
//   id, then validator and text of the page list and of the asset list), each
//   a u64 length and its bytes; a u64 entry count; then per entry a kind byte
//   ('a' or 'p'), a racy byte, the identity's seven and the size as i64, the
//   32 hex digits of the hash, a u32 path length and the path, a u32 length
//   of the page's destinations and their bytes, and when there are any the
//   32 hex digits of their digest.
// Numbers are in the machine's own order (the mark tells a file of another).
// A new layout, or a change in how pages are rewritten (which changes what a
// page's remembered hash means), takes a new version, so older files are
// ignored. (Versions up to 3 were text, and are ignored alike; version 4
// keyed every page on one digest of all the rewrite's inputs.)
constexpr std::string_view kMagic{"velto hc", 8};
constexpr std::uint32_t kByteOrder = 0x01020304;
constexpr std::uint32_t kVersion = 5;
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8 + 8;
constexpr std::size_t kHexDigits = HexDigest::kDigits;
// The fixed part of an entry: kind, racy, eight numbers, hash, path length,
// destinations length.
constexpr std::size_t kEntryFixed = 1 + 1 + 8 * 8 + kHexDigits + 4 + 4;
// A cache larger than this is not ours to read.
constexpr std::size_t kMaxCacheBytes = 512u * 1024 * 1024;

}  // namespace

// A checksum that catches a file cut short or altered (not one forged: only
// the user can write the file): eight bytes at a time, each step a bijection
// of the running value, so any one changed word changes the result.
std::uint64_t CacheChecksum(std::string_view bytes) {
    constexpr std::uint64_t kMultiplier = 0xff51afd7ed558ccdULL;
    std::uint64_t sum = 0x9e3779b97f4a7c15ULL ^ bytes.size();
    std::size_t at = 0;
    auto mix = [&sum](std::uint64_t word) {
        sum = (sum ^ word) * kMultiplier;
        sum ^= sum >> 32;
    };
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    mix(tail ^ 0x80);
    return sum;
}

namespace {

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void putText(std::string& out, std::string_view text) {
    put<std::uint64_t>(out, text.size());
    out += text;
}

// Reads the body front to back; any read past its end fails the whole.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_rest(bytes) {}
    template <class T>
    bool take(T& value) {
        if (m_rest.size() < sizeof(T)) return false;
        std::memcpy(&value, m_rest.data(), sizeof(T));
        m_rest.remove_prefix(sizeof(T));
        return true;
    }
    bool bytes(std::size_t size, std::string_view& out) {
        if (m_rest.size() < size) return false;
        out = m_rest.substr(0, size);
        m_rest.remove_prefix(size);
        return true;
    }
    bool text(std::string_view& out) {
        std::uint64_t size = 0;
        return take(size) && bytes(size, out);
    }
    std::size_t left() const { return m_rest.size(); }

private:
    std::string_view m_rest;
};

bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// How far apart two writes must be for a file's times to tell them apart.
// Times without a single nanosecond come from a file system that keeps whole
// seconds (ext3, ext4 with small inodes, HFS+, some network servers) or two
// of them (FAT, which may also round up): take the coarser. Finer times are
// still stamped from the kernel's tick, or by a file server's own clock; a
// second covers both.
std::int64_t grainSeconds(const util::FileIdentity& id) {
    return id.modifiedNanoseconds == 0 && id.changedNanoseconds == 0 ? 2 : 1;
}

// Whether an edit made after `readAt` could leave the file's identity as it
// was: its modification or change time is not a whole grain older than that
// moment. (A write after it is stamped later than the moment less a grain.)
bool racyAt(const util::FileIdentity& id, std::chrono::system_clock::time_point readAt) {
    using namespace std::chrono;
    const auto since = readAt.time_since_epoch();
    const auto whole = floor<seconds>(since);
    // The moment less a grain, as seconds and nanoseconds.
    const std::int64_t second = whole.count() - grainSeconds(id);
    const std::int64_t nanos = duration_cast<nanoseconds>(since - whole).count();
    auto notOlder = [&](std::int64_t s, std::int64_t ns) {
        return s > second || (s == second && ns > nanos);
    };
    return notOlder(id.modifiedSeconds, id.modifiedNanoseconds) ||
           notOlder(id.changedSeconds, id.changedNanoseconds);
}

// Whether the entry's times fall in the second of the write or after it: a
// clock set back since the reads, which the entry cannot vouch across.
bool changedInSecondOf(const CachedHash& entry, std::int64_t writeSecond) {
    return entry.identity.modifiedSeconds >= writeSecond ||
           entry.identity.changedSeconds >= writeSecond;
}

std::int64_t secondOf(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// Why `path` must not be trusted: someone else owns it or may write it;
// none when it is private.
std::optional<Error> refusalOf(const util::FileOwnership& who, const std::filesystem::path& path) {
    if (!who.ownedByUser) return Error(util::PathToUtf8(path) + " is owned by another user");
    if (who.writableByOthers) return Error(util::PathToUtf8(path) + " can be written by others");
    return std::nullopt;
}

}  // namespace

HashCache HashCache::Load(std::filesystem::path file, std::string project,
                          OwnershipCheck ownership) {
    if (!ownership)
        ownership = [](const std::filesystem::path& path) { return util::OwnershipOf(path); };
    // Why the folder or the file must not be used; none when both are
    // private. What cannot be looked at is nothing to read, unless
    // `mustBeThere` (something was read from it).
    auto refusal = [&](bool mustBeThere) -> std::optional<Error> {
        for (const auto& path : {file.parent_path(), file}) {
            auto who = ownership(path);
            if (!who)
                return mustBeThere ? std::optional<Error>(std::move(who).error()) : std::nullopt;
            if (auto refused = refusalOf(*who, path)) return refused;
        }
        return std::nullopt;
    };
    HashCache cache;
    if ((cache.m_refusal = refusal(false))) return cache;
    auto input = util::InputFile::OpenRegular(file.string());
    std::optional<std::string> text;
    if (input)
        if (auto all = input->readAll(kMaxCacheBytes); all && all->size() <= kMaxCacheBytes)
            text = std::move(*all);
    // Looked at again once read: a folder that was not there at first may
    // have been made by someone else in between.
    if (text && (cache.m_refusal = refusal(true))) return cache;
    cache.m_file = std::move(file);
    cache.m_project = std::move(project);
    cache.m_ownership = std::move(ownership);
    if (!text) return cache;
    cache.m_text = std::make_unique<const std::string>(std::move(*text));
    cache.m_loadedOk = cache.parse(*cache.m_text);
    if (!cache.m_loadedOk) {
        for (Side* side : {&cache.m_assets, &cache.m_pages}) {
            side->loaded.clear();
            side->byPath = {};
            side->newestLoaded = std::numeric_limits<std::int64_t>::min();
        }
        cache.m_loadedPageInputs.clear();
        cache.m_listsService.clear();
        cache.m_keptPages = {};
        cache.m_keptAssets = {};
        cache.m_text.reset();
    }
    return cache;
}

Result<std::filesystem::path> HashCache::FileFor(const std::filesystem::path& folder,
                                                 std::string_view project) {
    VELTO_TRY(name, util::ComputeMD5String(project));
    return folder / (name + ".hashes");
}

bool HashCache::parse(std::string_view text) {
    // The header describes the body exactly: a file cut short, grown or of
    // another layout is seen as a whole before any entry is read.
    if (text.size() < kHeaderSize || text.substr(0, kMagic.size()) != kMagic) return false;
    Reader header(text.substr(kMagic.size(), kHeaderSize - kMagic.size()));
    std::uint32_t order = 0;
    std::uint32_t version = 0;
    std::uint64_t size = 0;
    std::uint64_t sum = 0;
    if (!header.take(order) || !header.take(version) || !header.take(size) || !header.take(sum))
        return false;
    const std::string_view body = text.substr(kHeaderSize);
    if (order != kByteOrder || version != kVersion || size != body.size() ||
        sum != CacheChecksum(body))
        return false;

    Reader in(body);
    std::string_view project, pageInputs, service, pagesTag, pagesText, assetsTag, assetsText;
    if (!in.text(project) || project != m_project || !in.text(pageInputs) || !in.text(service) ||
        !in.text(pagesTag) || !in.text(pagesText) || !in.text(assetsTag) || !in.text(assetsText))
        return false;
    m_loadedPageInputs = pageInputs;
    if (!service.empty()) {
        m_listsService = service;
        m_keptPages = {std::string(pagesTag), std::string(pagesText)};
        m_keptAssets = {std::string(assetsTag), std::string(assetsText)};
    }
    std::uint64_t count = 0;
    if (!in.take(count) || count > in.left() / kEntryFixed) return false;
    // Most entries are pages: sized once, the page table is not rebuilt as
    // it fills. Each entry is read in place: its path stays in the text.
    m_pages.loaded.reserve(count);
    m_pages.byPath.reserve(count);
    for (std::uint64_t n = 0; n < count; ++n) {
        char tag = 0;
        char racy = 0;
        Loaded entry;
        util::FileIdentity& id = entry.identity;
        std::string_view hash;
        std::uint32_t pathSize = 0;
        std::uint32_t destinationsSize = 0;
        std::string_view destinations, destinationsDigest;
        if (!in.take(tag) || !in.take(racy) || !in.take(id.size) || !in.take(id.modifiedSeconds) ||
            !in.take(id.modifiedNanoseconds) || !in.take(id.changedSeconds) ||
            !in.take(id.changedNanoseconds) || !in.take(id.volume) || !in.take(id.file) ||
            !in.take(entry.size) || !in.bytes(kHexDigits, hash) || !in.take(pathSize) ||
            !in.bytes(pathSize, entry.path) || !in.take(destinationsSize) ||
            !in.bytes(destinationsSize, destinations) ||
            (destinationsSize > 0 && !in.bytes(kHexDigits, destinationsDigest)))
            return false;
        if ((tag != 'a' && tag != 'p') || (racy != 0 && racy != 1) || !isHex(hash) ||
            !isHex(destinationsDigest) || entry.path.empty())
            return false;
        entry.racy = racy == 1;
        entry.hash = hash;
        entry.destinations = destinations;
        entry.destinationsDigest = destinationsDigest;
        Side& s = side(tag == 'a' ? CacheKind::Asset : CacheKind::Page);
        if (!entry.racy)
            s.newestLoaded = std::max({s.newestLoaded, id.modifiedSeconds, id.changedSeconds});
        const std::size_t at = s.byPath.insert(s.loaded.size(), entry.path,
                                               [&s](std::size_t i) { return s.loaded[i].path; });
        if (at == s.loaded.size())
            s.loaded.push_back(entry);
        else
            s.loaded[at] = entry;
    }
    return in.left() == 0;
}

bool HashCache::listsFor(std::string_view serviceID) {
    if (!enabled() || serviceID.empty() || serviceID.find_first_of("\t\n") != std::string::npos)
        return false;
    if (m_listsService != serviceID) {
        m_listsService = std::string(serviceID);
        // The lists of another service are forgotten, which is a change.
        m_keptPages = {};
        m_keptAssets = {};
        m_keptPages.changed = true;
    }
    return true;
}

api::KeptList* HashCache::keptPages(std::string_view serviceID) {
    return listsFor(serviceID) ? &m_keptPages : nullptr;
}

api::KeptList* HashCache::keptAssets(std::string_view serviceID) {
    return listsFor(serviceID) ? &m_keptAssets : nullptr;
}

void HashCache::setPageInputs(std::string digest) {
    m_pageInputs = std::move(digest);
    m_pageInputsSet = true;
}

const CachedHash* HashCache::find(CacheKind kind, const std::string& path,
                                  const util::FileIdentity& identity) const {
    if (!enabled()) return nullptr;
    if (kind == CacheKind::Page && (!m_pageInputsSet || m_pageInputs != m_loadedPageInputs))
        return nullptr;
    const Loaded* found = side(kind).findLoaded(path);
    if (!found || found->racy || found->identity != identity) return nullptr;
    return &found->entry();
}

void HashCache::remember(CacheKind kind, std::string path, CachedHash entry,
                         std::chrono::system_clock::time_point readAt) {
    // Only what the file can hold: a hash of 32 hex digits, a path that a
    // u32 can measure.
    constexpr std::size_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
    if (!enabled() || entry.hash.empty() || !isHex(entry.hash.view()) || path.empty() ||
        path.size() > kMaxSize || entry.destinations.size() > kMaxSize ||
        entry.destinations.empty() != entry.destinationsDigest.empty())
        return;
    entry.racy = racyAt(entry.identity, readAt);
    Side& s = side(kind);
    s.settled = true;
    Loaded* old = s.findLoaded(path);
    if (old && old->entry() == entry) {
        s.markKept(*old);
        s.fresh.erase(path);
        return;
    }
    if (old && old->kept) {
        old->kept = false;
        --s.keptCount;
    }
    s.fresh.insert_or_assign(std::move(path), std::move(entry));
}

const HashCache::Loaded* HashCache::Side::findLoaded(std::string_view path) const {
    auto at = byPath.find(path, [this](std::size_t i) { return loaded[i].path; });
    return at ? &loaded[*at] : nullptr;
}

HashCache::Loaded* HashCache::Side::findLoaded(std::string_view path) {
    return const_cast<Loaded*>(std::as_const(*this).findLoaded(path));
}

void HashCache::Side::markKept(Loaded& entry) {
    if (entry.kept) return;
    entry.kept = true;
    ++keptCount;
}

void HashCache::keep(CacheKind kind, const CachedHash& found) {
    Side& s = side(kind);
    s.settled = true;
    // `found` came from find, which hands out the entries of `loaded`.
    s.markKept(const_cast<Loaded&>(static_cast<const Loaded&>(found)));
}

template <class F>
void HashCache::Side::forEachCurrent(F each) const {
    for (const Loaded& entry : loaded)
        if (!settled || entry.kept) each(entry.path, entry.entry());
    for (const auto& [path, entry] : fresh) each(path, entry);
}

Result<std::string> HashCache::serialize(std::chrono::system_clock::time_point now) const {
    const std::int64_t second = secondOf(now);
    std::string body;
    putText(body, m_project);
    const bool pagesFresh = m_pages.settled && m_pageInputsSet;
    putText(body, pagesFresh ? m_pageInputs : m_loadedPageInputs);
    const bool lists =
        !m_listsService.empty() && (!m_keptPages.etag.empty() || !m_keptAssets.etag.empty());
    putText(body, lists ? std::string_view(m_listsService) : std::string_view());
    for (const api::KeptList* list : {&m_keptPages, &m_keptAssets}) {
        putText(body, lists ? std::string_view(list->etag) : std::string_view());
        putText(body, lists ? std::string_view(list->body) : std::string_view());
    }
    using Item = std::pair<std::string_view, const CachedHash*>;
    std::vector<Item> sorted[2];
    auto gather = [](std::vector<Item>& out, const Side& side, bool current) {
        auto add = [&](std::string_view path, const CachedHash& entry) {
            out.push_back({path, &entry});
        };
        if (current)
            side.forEachCurrent(add);
        else
            for (const Loaded& entry : side.loaded) add(entry.path, entry.entry());
        std::sort(out.begin(), out.end(),
                  [](const Item& a, const Item& b) { return a.first < b.first; });
    };
    gather(sorted[0], m_assets, true);
    gather(sorted[1], m_pages, pagesFresh);
    put<std::uint64_t>(body, sorted[0].size() + sorted[1].size());
    for (int kind = 0; kind < 2; ++kind)
        for (const auto& [path, entry] : sorted[kind]) {
            const util::FileIdentity& id = entry->identity;
            put<char>(body, kind == 0 ? 'a' : 'p');
            put<char>(body, entry->racy || changedInSecondOf(*entry, second) ? 1 : 0);
            put(body, id.size);
            put(body, id.modifiedSeconds);
            put(body, id.modifiedNanoseconds);
            put(body, id.changedSeconds);
            put(body, id.changedNanoseconds);
            put(body, id.volume);
            put(body, id.file);
            put(body, entry->size);
            body += entry->hash.view();
            put<std::uint32_t>(body, static_cast<std::uint32_t>(path.size()));
            body += path;
            put<std::uint32_t>(body, static_cast<std::uint32_t>(entry->destinations.size()));
            body += entry->destinations;
            if (!entry->destinations.empty()) body += entry->destinationsDigest.view();
        }
    std::string out(kMagic);
    put<std::uint32_t>(out, kByteOrder);
    put<std::uint32_t>(out, kVersion);
    put<std::uint64_t>(out, body.size());
    put<std::uint64_t>(out, CacheChecksum(body));
    out += body;
    return out;
}

Status HashCache::save(std::chrono::system_clock::time_point now) {
    if (!enabled()) return {};
    // Nothing to write when what this run knows is what was read.
    const std::int64_t second = secondOf(now);
    // The same entries as were read: nothing new or changed is left to
    // write, and every entry read was remembered as it was.
    auto same = [second](const Side& s) {
        if (!s.settled) return true;
        if (!s.fresh.empty()) return false;
        // Every entry read was kept, and none is too recent to be kept.
        return s.keptCount == s.loaded.size() && s.newestLoaded < second;
    };
    const bool pagesFresh = m_pages.settled && m_pageInputsSet;
    const bool listsSame = !m_keptPages.changed && !m_keptAssets.changed;
    if (m_loadedOk && listsSame && same(m_assets) &&
        (!pagesFresh || (same(m_pages) && m_pageInputs == m_loadedPageInputs)))
        return {};
    VELTO_TRY_STATUS(util::MakePrivateFolders(m_file.parent_path()));
    // Someone else may have made the folder since it was looked at.
    VELTO_TRY(who, m_ownership(m_file.parent_path()));
    if (auto refused = refusalOf(who, m_file.parent_path())) return Fail(std::move(*refused));
    VELTO_TRY(text, serialize(now));
    return util::WriteFileAtomic(
        m_file, text, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace velto::publish
