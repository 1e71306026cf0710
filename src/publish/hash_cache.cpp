#include "publish/hash_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "util/atomic_file.hpp"
#include "util/hash.hpp"
#include "util/input_file.hpp"

namespace velto::publish {
namespace {

// The first line of every cache file. A new format, or a change in how pages
// are rewritten (which changes what a page's remembered hash means), takes a
// new number, so older files are ignored. (Files of the format before
// weighed an entry against the second of the write rather than of the read,
// which lets an edit made in between pass: they are not trusted.)
constexpr std::string_view kMagic = "velto hash cache 3\n";
constexpr std::string_view kEnd = "end\t";
constexpr std::size_t kHexDigits = 32;
// A cache larger than this is not ours to read.
constexpr std::size_t kMaxCacheBytes = 512u * 1024 * 1024;

bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Split off the text up to the next tab (or all of it).
std::string_view nextField(std::string_view& line) {
    const std::size_t tab = line.find('\t');
    std::string_view field = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
    return field;
}

template <class Int>
bool parseInt(std::string_view field, Int& out) {
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc() && end == field.data() + field.size() && !field.empty();
}

// "a|p t|r <size> <mtime s> <ns> <ctime s> <ns> <volume> <file> <hash> <text size> <path>"
// (t: trusted, r: racy)
bool parseEntry(std::string_view line, CacheKind& kind, std::string_view& path, CachedHash& entry) {
    const std::string_view tag = nextField(line);
    if (tag == "a")
        kind = CacheKind::Asset;
    else if (tag == "p")
        kind = CacheKind::Page;
    else
        return false;
    const std::string_view trust = nextField(line);
    if (trust != "t" && trust != "r") return false;
    entry.racy = trust == "r";
    util::FileIdentity& id = entry.identity;
    if (!parseInt(nextField(line), id.size) || !parseInt(nextField(line), id.modifiedSeconds) ||
        !parseInt(nextField(line), id.modifiedNanoseconds) ||
        !parseInt(nextField(line), id.changedSeconds) ||
        !parseInt(nextField(line), id.changedNanoseconds) ||
        !parseInt(nextField(line), id.volume) || !parseInt(nextField(line), id.file))
        return false;
    const std::string_view hash = nextField(line);
    if (hash.size() != kHexDigits || !isHex(hash)) return false;
    entry.hash = hash;
    if (!parseInt(nextField(line), entry.size)) return false;
    if (line.empty()) return false;
    path = line;
    return true;
}

void appendEntry(std::string& out, char tag, std::string_view path, const CachedHash& entry,
                 bool racy) {
    const util::FileIdentity& id = entry.identity;
    fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", tag,
                   racy ? 'r' : 't', id.size, id.modifiedSeconds, id.modifiedNanoseconds,
                   id.changedSeconds, id.changedNanoseconds, id.volume, id.file, entry.hash,
                   entry.size, path);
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

void appendList(std::string& out, std::string_view name, const api::KeptList& list) {
    // A validator that would break its line is not kept.
    if (list.etag.find_first_of("\t\n") != std::string::npos)
        return appendList(out, name, api::KeptList{});
    fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\n", name, list.etag, list.body.size());
    out += list.body;
    out += '\n';
}

// One list as appendList wrote it, taken off the front of `rest`.
bool takeList(std::string_view& rest, std::string_view name, api::KeptList& list) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return false;
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    if (nextField(line) != name) return false;
    std::string_view etag = nextField(line);
    std::size_t size = 0;
    if (!parseInt(line, size) || size >= rest.size() || rest[size] != '\n') return false;
    list.etag = std::string(etag);
    list.body = std::string(rest.substr(0, size));
    rest.remove_prefix(size + 1);
    // A validator without a body, or the reverse, is nothing kept.
    if (list.etag.empty() || list.body.empty()) list = {};
    return true;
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
    // The last line holds the hash of everything before it, so that a file
    // cut short or altered is seen as a whole.
    if (!text.starts_with(kMagic) || !text.ends_with('\n')) return false;
    const std::size_t endLine = text.rfind('\n', text.size() - 2);
    if (endLine == std::string_view::npos) return false;
    const std::string_view body = text.substr(0, endLine + 1);
    std::string_view last = text.substr(endLine + 1);
    last.remove_suffix(1);
    // A sum that cannot be taken vouches for nothing either.
    auto sum = util::ComputeMD5String(body);
    if (!sum || !last.starts_with(kEnd) || last.substr(kEnd.size()) != *sum) return false;

    std::string_view rest = body.substr(kMagic.size());
    auto nextLine = [&rest]() {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        return line;
    };
    std::string_view projectLine = nextLine();
    if (nextField(projectLine) != "project" || projectLine != m_project) return false;
    std::string_view pagesLine = nextLine();
    if (nextField(pagesLine) != "pages") return false;
    m_loadedPageInputs = pagesLine;
    if (!parseLists(rest)) return false;
    // One entry a line, most of them pages: sized once, the page table is
    // not rebuilt as it fills.
    const auto lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
    m_pages.loaded.reserve(lines);
    m_pages.byPath.reserve(lines);
    while (!rest.empty()) {
        CacheKind kind{};
        std::string_view path;
        CachedHash entry;
        if (!parseEntry(nextLine(), kind, path, entry)) return false;
        Side& s = side(kind);
        if (!entry.racy)
            s.newestLoaded = std::max(
                {s.newestLoaded, entry.identity.modifiedSeconds, entry.identity.changedSeconds});
        const std::size_t at = s.byPath.insert(s.loaded.size(), path,
                                               [&s](std::size_t i) { return s.loaded[i].path; });
        if (at == s.loaded.size())
            s.loaded.push_back(Loaded{std::move(entry), path});
        else
            s.loaded[at] = Loaded{std::move(entry), path};
    }
    return true;
}

// The kept lists, when the file has them: "lists <service id>", then the
// page list and the asset list as appendList writes them.
bool HashCache::parseLists(std::string_view& rest) {
    if (!rest.starts_with("lists\t")) return true;
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    nextField(line);
    m_listsService = std::string(line);
    return takeList(rest, "pages", m_keptPages) && takeList(rest, "assets", m_keptAssets);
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
    if (!enabled() || path.find('\n') != std::string::npos) return;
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
    std::string out(kMagic);
    fmt::format_to(std::back_inserter(out), "project\t{}\n", m_project);
    const bool pagesFresh = m_pages.settled && m_pageInputsSet;
    fmt::format_to(std::back_inserter(out), "pages\t{}\n",
                   pagesFresh ? m_pageInputs : m_loadedPageInputs);
    if (!m_listsService.empty() && (!m_keptPages.etag.empty() || !m_keptAssets.etag.empty())) {
        fmt::format_to(std::back_inserter(out), "lists\t{}\n", m_listsService);
        appendList(out, "pages", m_keptPages);
        appendList(out, "assets", m_keptAssets);
    }
    using Item = std::pair<std::string_view, const CachedHash*>;
    auto write = [&](char tag, const Side& side, bool current) {
        std::vector<Item> sorted;
        auto add = [&](std::string_view path, const CachedHash& entry) {
            sorted.push_back({path, &entry});
        };
        if (current)
            side.forEachCurrent(add);
        else
            for (const Loaded& entry : side.loaded) add(entry.path, entry.entry());
        std::sort(sorted.begin(), sorted.end(),
                  [](const Item& a, const Item& b) { return a.first < b.first; });
        for (const auto& [path, entry] : sorted)
            appendEntry(out, tag, path, *entry, entry->racy || changedInSecondOf(*entry, second));
    };
    write('a', m_assets, true);
    write('p', m_pages, pagesFresh);
    VELTO_TRY(sum, util::ComputeMD5String(out));
    fmt::format_to(std::back_inserter(out), "{}{}\n", kEnd, sum);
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
