#pragma once

// What earlier publishes of a project learned about its files, so that a file
// that has not changed since is neither read nor hashed again: the content
// hash of each asset, and for each page the hash and size of its rewritten
// text together with what the rewriting depended on: a digest of the
// settings every page shares, and for each page the link destinations it
// looked up with a digest of what they resolved to, so that a new image
// costs the reading of only the pages that link to it.
//
// A file counts as unchanged while its identity (size, modification and
// change times with nanoseconds, volume and file number) is the one
// remembered. Timestamps have a coarse grain on some file systems (a second,
// or two), so an edit made soon after the file was read could leave the
// identity as it was: an entry whose times are not a whole grain older than
// the moment its file was read is kept as racy, never vouches for its file,
// and the next run reads that file afresh.
//
// The cache is one file per project in the user's cache folder; it is a pure
// speed-up: a missing, damaged or foreign file is ignored and written anew,
// and a failure to write it costs nothing but the next run's time. A folder
// or file that someone else could have written is neither read nor written:
// whoever wrote it would decide which edits a publish skips.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/transport.hpp"
#include "errors/errors.hpp"
#include "util/file_system.hpp"
#include "util/text_index.hpp"

namespace velto::publish {

// A content hash (MD5) as its 32 lower-case hex digits, held in place: a
// cache of many thousand entries is read without an allocation for each.
// Built from any other text, it is empty.
class HexDigest {
public:
    static constexpr std::size_t kDigits = 32;

    HexDigest() = default;
    HexDigest(std::string_view hex) {
        if (hex.size() != kDigits) return;
        std::copy(hex.begin(), hex.end(), m_digits.begin());
        m_set = true;
    }
    HexDigest(const std::string& hex) : HexDigest(std::string_view(hex)) {}
    HexDigest(const char* hex) : HexDigest(std::string_view(hex)) {}

    bool empty() const { return !m_set; }
    std::string_view view() const {
        return m_set ? std::string_view(m_digits.data(), kDigits) : std::string_view();
    }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }

    friend bool operator==(const HexDigest&, const HexDigest&) = default;
    friend std::ostream& operator<<(std::ostream& out, const HexDigest& digest) {
        return out << digest.view();
    }

private:
    std::array<char, kDigits> m_digits{};
    bool m_set = false;
};

// What is remembered of one file.
struct CachedHash {
    CachedHash() = default;
    CachedHash(util::FileIdentity identity, HexDigest hash, std::int64_t size, bool racy = false,
               std::string destinations = {}, HexDigest destinationsDigest = {})
        : identity(identity),
          hash(hash),
          size(size),
          racy(racy),
          destinations(std::move(destinations)),
          destinationsDigest(destinationsDigest) {}

    util::FileIdentity identity;
    HexDigest hash;         // content hash of an asset, or of a page's rewritten text
    std::int64_t size = 0;  // pages: bytes of the rewritten text
    // The file was read too soon after its last change for the identity to
    // tell a later edit: the entry is kept, but vouches for nothing.
    bool racy = false;
    // Pages: the destinations the rewrite looked up, as their owner encodes
    // them (empty for a page without any), and a digest of what they
    // resolved to then; the page's remembered text holds while they resolve
    // to the same again.
    std::string destinations;
    HexDigest destinationsDigest;

    friend bool operator==(const CachedHash&, const CachedHash&) = default;
};

enum class CacheKind { Asset, Page };

// The checksum the cache file's header holds of its body.
std::uint64_t CacheChecksum(std::string_view bytes);

class HashCache {
public:
    // A cache that knows nothing and is never written.
    HashCache() = default;

    // Who can change a path: util::OwnershipOf, unless a test says otherwise.
    using OwnershipCheck = std::function<Result<util::FileOwnership>(const std::filesystem::path&)>;

    // Read the cache of the project folder `project` from `file`. A missing,
    // unreadable, damaged or foreign file (one written for another project
    // or by another format) gives an empty cache that `save` writes afresh.
    // A folder or file that is not the user's own, or that its group or
    // others may write, gives a cache that is not enabled, with the reason
    // in `refusal`.
    static HashCache Load(std::filesystem::path file, std::string project,
                          OwnershipCheck ownership = {});

    // The file that holds the cache of `project` in the cache folder `folder`.
    static Result<std::filesystem::path> FileFor(const std::filesystem::path& folder,
                                                 std::string_view project);

    bool enabled() const { return !m_file.empty(); }
    // Why the cache found in the user's folder is not used: "<path> is owned
    // by another user" or "<path> can be written by others".
    const std::optional<Error>& refusal() const { return m_refusal; }
    const std::filesystem::path& file() const { return m_file; }

    // The platform's page list or asset list of the service `serviceID` as
    // it was last sent, with its validator, for a list request to ask only
    // for a change and to keep what it is sent; null when the cache is not
    // enabled. Lists kept for another service are dropped. Kept lists are
    // written with the cache. Not for use from several threads at once.
    api::KeptList* keptPages(std::string_view serviceID);
    api::KeptList* keptAssets(std::string_view serviceID);

    // Set the digest of the settings that every page's rewriting depends on
    // in this run. Pages remembered under another digest are not found.
    void setPageInputs(std::string digest);

    // The remembered entry of the file at `path` (a path on disk) when its
    // identity is still `identity`; null otherwise. Safe to call from several
    // threads at once while nothing is remembered.
    const CachedHash* find(CacheKind kind, const std::string& path,
                           const util::FileIdentity& identity) const;

    // Remember what this run knows of a file (found or learned) whose
    // identity was taken at or after `readAt`, before its content was read;
    // the entry is racy when the file's times are too close to that moment.
    // Only what is remembered is written. Until the first call for a kind,
    // the entries of that kind that were read are kept as they were (a run
    // that stopped before its pages were compared does not forget them).
    void remember(CacheKind kind, std::string path, CachedHash entry,
                  std::chrono::system_clock::time_point readAt);
    // Remember an entry that `find` gave (for a file of `kind`) as it was:
    // the same as remembering its path with it, without looking it up again.
    void keep(CacheKind kind, const CachedHash& found);

    // Write the cache when it differs from what was read; an entry whose file
    // changed within the second of `now` (the write's time, which a clock set
    // back may put before the reads) is written as racy too. The
    // file is replaced atomically; a cache that is not enabled writes nothing.
    // Fail with the cause when the folder or the file cannot be written, or
    // with a refusal's wording when the folder turns out not to be private.
    Status save(std::chrono::system_clock::time_point now);

    // The cache file's text for the entries that `save` would write.
    Result<std::string> serialize(std::chrono::system_clock::time_point now) const;

private:
    // An entry read from the file, and whether this run remembered it as it
    // was (an unchanged file, the usual case, costs no copy).
    struct Loaded : CachedHash {
        std::string_view path;  // into the text that was read
        bool kept = false;
        const CachedHash& entry() const { return *this; }
    };
    using Entries = std::unordered_map<std::string, CachedHash>;
    struct Side {
        // As read, one entry a path (the last line of a path counting).
        std::vector<Loaded> loaded;
        util::TextIndex byPath;     // positions in `loaded`
        Entries fresh;              // remembered by this run and not as read
        bool settled = false;       // something was remembered in this run
        std::size_t keptCount = 0;  // entries of `loaded` marked kept
        // The latest modification or change second among the trusted
        // entries of `loaded`: whether any of them is too recent to be
        // written again as trusted, without a pass over them all.
        std::int64_t newestLoaded = std::numeric_limits<std::int64_t>::min();
        void markKept(Loaded& entry);
        Loaded* findLoaded(std::string_view path);
        const Loaded* findLoaded(std::string_view path) const;
        // Call each(path, entry) for what this side holds now: all that was
        // read until something is remembered, then what was remembered.
        template <class F>
        void forEachCurrent(F each) const;
    };

    bool parse(std::string_view text);
    bool listsFor(std::string_view serviceID);
    Side& side(CacheKind kind) { return kind == CacheKind::Asset ? m_assets : m_pages; }
    const Side& side(CacheKind kind) const { return kind == CacheKind::Asset ? m_assets : m_pages; }

    std::filesystem::path m_file;
    std::string m_project;
    OwnershipCheck m_ownership;
    std::optional<Error> m_refusal;
    // The file as read, which the paths of the loaded entries point into;
    // held apart so that it stays put when the cache moves.
    std::unique_ptr<const std::string> m_text;
    bool m_loadedOk = false;  // a whole cache of this project was read
    std::string m_loadedPageInputs;
    std::string m_pageInputs;
    bool m_pageInputsSet = false;
    Side m_assets;
    Side m_pages;
    // The lists of one service, as read or as this run's requests left them.
    std::string m_listsService;
    api::KeptList m_keptPages;
    api::KeptList m_keptAssets;
};

}  // namespace velto::publish
