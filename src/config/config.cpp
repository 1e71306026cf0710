#include "config/config.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/atomic_file.hpp"
#include "util/file_lock.hpp"
#include "util/file_system.hpp"
#include "util/folders.hpp"
#include "util/input_file.hpp"

namespace velto::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

Result<std::string> readFile(const fs::path& path) {
    VELTO_TRY(file, util::InputFile::OpenPath(path.string()));
    return file.readAll();
}

std::string text(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) throw std::invalid_argument(fmt::format("\"{}\" is not a string", key));
    return it->get<std::string>();
}

util::Time time(const json& obj, const char* key) {
    std::string t = text(obj, key);
    if (t.empty()) return util::Time{};
    auto parsed = util::ParseRFC3339(t);
    // Not quoting the value: in a damaged file it may be a token.
    if (!parsed) throw std::invalid_argument(fmt::format("\"{}\" is not an RFC 3339 time", key));
    return *parsed;
}

// The parser's reason without what it last read: in this file that can be
// the start of a token. "[json.exception.parse_error.101] parse error at
// line 3, column 16: syntax error while parsing value - invalid string:
// missing closing quote; last read: '\"velto_...'" keeps its middle part.
std::string parseReason(const json::parse_error& e) {
    std::string_view text = e.what();
    if (auto close = text.find("] "); text.starts_with("[json.exception.") && close != text.npos)
        text.remove_prefix(close + 2);
    if (auto quoted = text.find("; last read:"); quoted != text.npos) text = text.substr(0, quoted);
    return std::string(text);
}

constexpr auto kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr auto kPrivateFolder = fs::perms::owner_all;

}  // namespace

const config::Token* Config::find(std::string_view name) const {
    for (const auto& t : Tokens)
        if (t.Name == name) return &t;
    return nullptr;
}

config::Token* Config::find(std::string_view name) {
    for (auto& t : Tokens)
        if (t.Name == name) return &t;
    return nullptr;
}

const config::Token* Config::current() const {
    if (Current.empty()) return nullptr;
    return find(Current);
}

Result<fs::path> GetConfigPath() {
    auto home = util::HomeFolder();
    if (!home) return Fail(Error::Wrap("failed to get home directory", home.error()));
    return *home / ".config" / "velto";
}

Result<fs::path> GetConfigFilePath() {
    VELTO_TRY(dir, GetConfigPath());
    return dir / "config.json";
}

std::string Serialize(const Config& config) {
    ordered_json tokens = ordered_json::array();
    for (const auto& t : config.Tokens) {
        ordered_json entry;
        entry["name"] = t.Name;
        entry["token"] = t.Token;
        entry["organization"] = t.Organization;
        entry["organizationId"] = t.OrganizationID;
        entry["created"] = util::FormatRFC3339Nano(t.Created);
        tokens.push_back(std::move(entry));
    }
    ordered_json root;
    root["tokens"] = std::move(tokens);
    root["current"] = config.Current;
    root["lastUsed"] = util::FormatRFC3339Nano(config.LastUsed);
    return root.dump(2);
}

Result<Config> Parse(std::string_view text_) {
    try {
        json root = json::parse(text_);
        if (!root.is_object() && !root.is_null()) throw std::invalid_argument("not a JSON object");
        Config config;
        if (root.is_null()) return config;
        if (auto it = root.find("tokens"); it != root.end() && !it->is_null()) {
            if (!it->is_array()) throw std::invalid_argument("\"tokens\" is not a list");
            for (const auto& entry : *it) {
                if (!entry.is_object())
                    throw std::invalid_argument("a token entry is not an object");
                config.Tokens.push_back(
                    Token{text(entry, "name"), text(entry, "token"), text(entry, "organization"),
                          text(entry, "organizationId"), time(entry, "created")});
            }
        }
        config.Current = text(root, "current");
        config.LastUsed = time(root, "lastUsed");
        return config;
    } catch (const json::parse_error& e) {
        return Fail(parseReason(e));
    } catch (const std::invalid_argument& e) {
        return Fail(e.what());  // our own texts, which quote no value
    } catch (const std::exception&) {
        return Fail("not a valid credential store");
    }
}

Result<Config> Load() {
    VELTO_TRY(path, GetConfigFilePath());
    // Only absence means "no store yet"; any other failure to inspect the
    // file shows up as the read failure below.
    if (auto present = util::StatIfPresent(path); present && !*present) return Config{};

    auto bytes = readFile(path);
    if (!bytes) return Fail(Error::Wrap("failed to read config file", bytes.error()));
    auto config = Parse(*bytes);
    if (!config) return Fail(Error::Wrap("failed to parse config file", config.error()));
    return config;
}

Status Save(const Config& config) {
    VELTO_TRY(dir, GetConfigPath());
    // An existing folder is made private too: one made by hand, or by
    // another program, may be open to everyone.
    Status made = util::MakePrivateFolders(dir);
    if (made) made = util::SetPermissions(dir, kPrivateFolder);
    if (!made) return Fail(Error::Wrap("failed to create config directory", made.error()));
    VELTO_TRY(path, GetConfigFilePath());

    std::string bytes = Serialize(config);
    // Only one save runs at a time (Update holds the store's lock), so the
    // copy a killed save left can go at once: it holds every token.
    if (auto written = util::WriteFileAtomicLocked(path, bytes, kPrivateFile); !written)
        return Fail(Error::Wrap("failed to write config file", written.error()));
    return {};
}

Status Update(const std::function<Status(Config&)>& change, WhenMissing missing) {
    VELTO_TRY(dir, GetConfigPath());
    VELTO_TRY(path, GetConfigFilePath());
    if (missing == WhenMissing::Skip) {
        if (auto present = util::StatIfPresent(path); present && !*present) {
            Config empty;
            return change(empty);
        }
    }

    // The lock file lives beside the store, so the folder comes first.
    if (auto made = util::MakePrivateFolders(dir); !made)
        return Fail(Error::Wrap("failed to save config",
                                Error::Wrap("failed to create config directory", made.error())));
    auto lock = util::FileLock::Acquire(dir / "config.json.lock");
    if (!lock) return Fail(Error::Wrap("failed to lock config file", lock.error()));

    auto config = Load();
    if (!config) return Fail(Error::Wrap("failed to load config", config.error()));
    const std::string before = Serialize(*config);
    VELTO_TRY_STATUS(change(*config));
    if (Serialize(*config) == before) return {};
    if (auto saved = Save(*config); !saved)
        return Fail(Error::Wrap("failed to save config", saved.error()));
    return {};
}

}  // namespace velto::config
