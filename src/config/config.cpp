#include "config/config.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/atomic_file.hpp"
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
    if (!parsed)
        throw std::invalid_argument(fmt::format("\"{}\" is not an RFC 3339 time: {}", key, t));
    return *parsed;
}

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
    } catch (const std::exception& e) {
        return Fail(e.what());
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
    if (auto made = util::MakePrivateFolders(dir); !made)
        return Fail(Error::Wrap("failed to create config directory", made.error()));
    VELTO_TRY(path, GetConfigFilePath());

    std::string bytes = Serialize(config);
    if (auto written =
            util::WriteFileAtomic(path, bytes, fs::perms::owner_read | fs::perms::owner_write);
        !written)
        return Fail(Error::Wrap("failed to write config file", written.error()));
    return {};
}

}  // namespace velto::config
