/*
 * Turns the command line into server options and produces the help text from the same table of
 * flags. ParseArgs() splits an argument into flag and value, looks the flag up in Flags() to learn
 * whether it takes a value, and hands it to applyFlag() or applySwitch(), which store the result.
 * The table and these two functions must agree: a new flag needs an entry in the one and a branch
 * in the other. Options are applied in the order given, so a repeated flag replaces its earlier
 * value, except that tokens add up.
 */
#include "platform/options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

#include "product/token.hpp"
#include "util/duration.hpp"

namespace velto::platform {
namespace {

// Takes a number only when it fills the whole text: "12x", " 12", "+12" and an empty text give
// nothing, and so does a value too large for the type.
template <class Int>
std::optional<Int> parseNumber(std::string_view text) {
    Int value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The carriage return is dropped at the end only, which lets files with Windows line ends read
    // the same.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The file is read whole and parsed afterwards; an error from the parser gets the file's name in
// front, beside the line number it already carries.
Result<std::vector<TokenSpec>> readTokenFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(fmt::format("cannot read config file {}", file));
    std::ostringstream ss;
    ss << in.rdbuf();
    auto specs = ParseTokenFile(ss.str());
    if (!specs) return Fail(Error::Wrap(fmt::format("config file {}", file), specs.error()));
    return specs;
}

// Handles the flags that take a value. A flag listed in Flags() with a value name but without a
// branch here ends as an unknown flag, although the help shows it.
Status applyFlag(ServerOptions& o, std::string_view flag, const std::string& value) {
    if (flag == "--listen") {
        VELTO_TRY(hostPort, ParseListen(value));
        o.host = hostPort.first;
        o.port = hostPort.second;
    } else if (flag == "--data") {
        o.dataDir = value;
    } else if (flag == "--token") {
        VELTO_TRY(spec, ParseTokenSpec(value));
        o.tokens.push_back(std::move(spec));
    } else if (flag == "--config") {
        VELTO_TRY(specs, readTokenFile(value));
        // Appended, so tokens from --token and from several config files are kept together in
        // command line order.
        o.tokens.insert(o.tokens.end(), specs.begin(), specs.end());
    } else if (flag == "--lock-ttl") {
        VELTO_TRY(seconds, ParseDuration(value));
        o.lockTtlSeconds = seconds;
    } else if (flag == "--max-body") {
        VELTO_TRY(bytes, ParseSize(value));
        o.maxBody = bytes;
    } else if (flag == "--max-json-body") {
        VELTO_TRY(bytes, ParseSize(value));
        o.maxJsonBody = bytes;
    } else if (flag == "--header-timeout") {
        VELTO_TRY(seconds, ParseDuration(value));
        o.headerTimeoutSeconds = seconds;
    } else if (flag == "--preview") {
        if (value.empty()) return Fail("--preview needs a file name");
        o.previewNotice = value;
    } else if (flag == "--public-url") {
        if (!value.starts_with("http://") && !value.starts_with("https://"))
            return Fail("--public-url must start with http:// or https://");
        o.publicUrl = value;
        while (o.publicUrl.ends_with('/')) o.publicUrl.pop_back();
    } else {
        return Fail(fmt::format("unknown flag {}", flag));
    }
    return {};
}

// Handles the flags whose value name in Flags() is empty. A switch can only be turned on, so
// repeating one changes nothing.
Status applySwitch(ServerOptions& o, std::string_view flag) {
    if (flag == "--test-mode")
        o.testMode = true;
    else if (flag == "--verbose")
        o.verbose = true;
    else if (flag == "--exit-with-stdin")
        o.exitWithStdin = true;
    else
        return Fail(fmt::format("unknown flag {}", flag));
    return {};
}

}  // namespace

// The table lives in static storage, so the span stays valid for the whole run. An empty value
// name is what marks a flag as a switch, for the parser as well as for the help text.
std::span<const FlagInfo> Flags() {
    static constexpr FlagInfo kFlags[] = {
        {"--listen", "HOST:PORT",
         "address to listen on (default 127.0.0.1:8787; port 0 picks a free port)"},
        {"--data", "DIR", "data folder, created with mode 0700 (default ./velto-platform-data)"},
        {"--token", "SPEC", "accept an API token: velto_xxx=org-id:Org Name (repeatable)"},
        {"--config", "FILE", "read token specs from FILE, one a line ('#' starts a comment)"},
        {"--lock-ttl", "DURATION", "how long a service lock lasts: 30s, 10m, 1h (default 10m)"},
        {"--max-body", "SIZE", "largest request body: bytes or K, M, G (default 512M)"},
        {"--max-json-body", "SIZE", "largest JSON request body (default 64M)"},
        {"--header-timeout", "DURATION",
         "time a request may take to send its headers (default 10s)"},
        {"--public-url", "URL", "base of storage URLs (default http://<listen address>)"},
        {"--preview", "FILE",
         "preview mode: reader pages reload after each change and show FILE's text as a notice"},
        {"--exit-with-stdin", "",
         "stop when standard input ends (when started by another program)"},
        {"--test-mode", "", "enable the /_admin/ test API (no authentication; tests only)"},
        {"--verbose", "", "log each request on standard error"},
        {"--help", "", "show this text"},
    };
    return kFlags;
}

std::string_view Summary() {
    return "a local stand-in for the VeltoDocs platform's REST API";
}

std::string_view StartNotes() {
    return R"(On start the server prints "velto-platform listening on http://HOST:PORT/api";
use that URL as VELTO_API_URL. With no token given and none stored, it creates
the organization "demo-org" with a new token and prints "token: velto_..." once.
)";
}

std::string HelpText() {
    // Flags whose name and value fill the column get their help on a line of its own.
    constexpr std::size_t kColumn = 20;
    std::string out =
        fmt::format("velto-platform: {}.\n\nUsage: velto-platform [flags]\n\nFlags:\n", Summary());
    for (const FlagInfo& f : Flags()) {
        std::string left =
            f.value.empty() ? std::string(f.name) : fmt::format("{} {}", f.name, f.value);
        // "--max-json-body SIZE" is exactly 20 characters and still shares its line with its help;
        // "--header-timeout DURATION" has 25, so its help moves to the next line, indented to the
        // same column.
        if (left.size() > kColumn)
            out += fmt::format("  {}\n  {:<{}} {}\n", left, "", kColumn, f.help);
        else
            out += fmt::format("  {:<{}} {}\n", left, kColumn, f.help);
    }
    return out + "\n" + std::string(StartNotes());
}

// Splits at the first "=" and then at the first ":" after it, so an organization's name may itself
// contain either character. In "velto_xxx=docs:Docs: Internal" the id is "docs" and the name
// "Docs: Internal".
Result<TokenSpec> ParseTokenSpec(std::string_view text) {
    auto eq = text.find('=');
    if (eq == std::string_view::npos) return Fail("token spec must be velto_xxx=org-id:Org Name");
    std::string_view token = text.substr(0, eq);
    std::string_view org = text.substr(eq + 1);
    if (!product::IsWellFormedToken(token))
        return Fail(fmt::format("a token must start with \"{}\" and have at least {} characters",
                                product::kTokenPrefix, product::kMinTokenLength));
    auto colon = org.find(':');
    // Both the id and the name must be there: "=:Name" and "=docs:" are refused alike.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == org.size())
        return Fail("token spec must be velto_xxx=org-id:Org Name");
    return TokenSpec{std::string(token), Organization{std::string(org.substr(0, colon)),
                                                      std::string(org.substr(colon + 1))}};
}

// One bad line fails the whole file, so no partial list of tokens is returned.
Result<std::vector<TokenSpec>> ParseTokenFile(std::string_view content) {
    std::vector<TokenSpec> out;
    int lineNo = 0;
    while (!content.empty()) {
        auto nl = content.find('\n');
        std::string_view line = trim(content.substr(0, nl));
        // A last line without a line end is still read, and leaves nothing for another round.
        content = nl == std::string_view::npos ? std::string_view{} : content.substr(nl + 1);
        // Counted before blank lines and comments are skipped, so the number in an error is the
        // line's place in the file.
        ++lineNo;
        // The line is already trimmed, so an indented "#" starts a comment too. Further along a
        // line the character is ordinary text and becomes part of the organization's name.
        if (line.empty() || line.starts_with('#')) continue;
        auto spec = ParseTokenSpec(line);
        if (!spec) return Fail(fmt::format("line {}: {}", lineNo, spec.error().text()));
        out.push_back(std::move(*spec));
    }
    return out;
}

Result<std::int64_t> ParseDuration(std::string_view text) {
    // Durations read as the client reads its own; the server keeps whole
    // seconds, and none of its times may be zero.
    auto parsed = util::ParseDuration(text);
    // The count is in milliseconds: 30000 is returned as 30, while 1500 is refused rather than
    // rounded.
    if (!parsed || parsed->count() <= 0 || parsed->count() % 1000 != 0)
        return Fail("a duration must be a positive number with s, m or h (for example 30s, 10m)");
    return std::chrono::duration_cast<std::chrono::seconds>(*parsed).count();
}

Result<std::uint64_t> ParseSize(std::string_view text) {
    // "iB" has to be tried before "B", or "10MiB" would be left as "10Mi" and lose its unit. Cut
    // to "10M", it gives 10 times 1048576, which is 10485760 bytes. The spellings K, KB and KiB
    // all mean 1024.
    for (std::string_view suffix : {"iB", "B"})
        if (text.size() > suffix.size() && text.ends_with(suffix)) {
            text.remove_suffix(suffix.size());
            break;
        }
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = 1024ull;
                text.remove_suffix(1);
                break;
            case 'M':
            case 'm':
                unit = 1024ull * 1024;
                text.remove_suffix(1);
                break;
            case 'G':
            case 'g':
                unit = 1024ull * 1024 * 1024;
                text.remove_suffix(1);
                break;
            default:
                break;
        }
    }
    auto n = parseNumber<std::uint64_t>(text);
    // The ceiling is 2 to the power of 44 bytes. Dividing it by the unit, instead of multiplying
    // the number first, keeps the test from overflowing: with G the largest number is 16384, and
    // 16385G is refused.
    if (!n || *n == 0 || *n > (1ull << 44) / unit)
        return Fail("a size must be a positive number of bytes, optionally with K, M or G");
    return *n * unit;
}

Result<std::pair<std::string, int>> ParseListen(std::string_view text) {
    // The last colon is the one before the port, since an IPv6 host has colons of its own:
    // "[::1]:8787" gives the host "::1", without its brackets, and port 8787.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return Fail("--listen must be HOST:PORT");
    std::string host(text.substr(0, colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // ":8787" listens on the local machine only, not on all interfaces.
    if (host.empty()) host = "127.0.0.1";
    auto port = parseNumber<int>(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535) return Fail("--listen port must be 0 to 65535");
    return std::pair{host, *port};
}

// Expects the arguments without the program's name. The first error ends the parsing and the
// options gathered so far are dropped with it.
Result<ParsedArgs> ParseArgs(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        // Only the first "=" separates flag and value, so "--token=velto_xxx=org-id:Name" keeps
        // the second one in its value.
        if (auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag.resize(eq);
        }
        if (!flag.starts_with("-")) return Fail(fmt::format("unexpected argument {}", flag));
        if (flag == "--help" || flag == "-h") {
            // Parsing goes on after this, so a wrong flag later on is still reported instead of
            // the help.
            parsed.help = true;
            continue;
        }
        auto info = std::ranges::find(Flags(), flag, &FlagInfo::name);
        if (info == Flags().end()) return Fail(fmt::format("unknown flag {}", flag));
        if (info->value.empty()) {
            // "--verbose=" is refused too, because an empty value after the "=" still counts as
            // given.
            if (value) return Fail(fmt::format("{} takes no value", flag));
            VELTO_TRY_STATUS(applySwitch(parsed.options, flag));
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) return Fail(fmt::format("{} needs a value", flag));
            // The next argument is taken as it stands, even when it begins with "--"; advancing
            // the index keeps it from being read again as a flag.
            value = args[++i];
        }
        VELTO_TRY_STATUS(applyFlag(parsed.options, flag, *value));
    }
    return parsed;
}

}  // namespace velto::platform
