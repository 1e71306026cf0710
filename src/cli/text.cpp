/*
 * Quotes text for messages and converts between comma-separated text and lists of fields. Both
 * quoting functions share one table of ASCII escapes and differ in the quote character they escape
 * and in how they treat bytes from 0x80 up. The splitter reads the doubled-quote form that the
 * joiner writes, so a change to the quoting rules has to be made on both sides.
 */
#include "cli/text.hpp"

#include <fmt/format.h>

namespace velto::cli {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as invalid; testing this first keeps the
    // loop below from reading past the end.
    if (n == 0 || i + n > s.size()) return 0;
    // Continuation bytes have the form 10xxxxxx: in C3 A9, A9 & C0 is 80, so the pair is accepted
    // with length 2.
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// The escape of an ASCII byte inside a quoted text, or empty when it stands as is.
std::string escapeAscii(unsigned char c, char quote) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\v':
            return "\\v";
        case '\\':
            return "\\\\";
        default:
            break;
    }
    // Only the enclosing quote is escaped, so an apostrophe stays bare inside double quotes and
    // the reverse.
    if (c == static_cast<unsigned char>(quote)) return std::string("\\") + quote;
    if (c < 0x20 || c == 0x7F) return fmt::format("\\x{:02x}", c);
    return "";
}

bool needsCsvQuotes(std::string_view field) {
    if (field.empty()) return false;
    // A leading space also forces quotes, though SplitCsv would keep it without them.
    return field.find_first_of(",\"\r\n") != std::string_view::npos || field.front() == ' ';
}

}  // namespace

std::string GoQuote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            std::string esc = escapeAscii(c, '"');
            out += esc.empty() ? std::string(1, static_cast<char>(c)) : esc;
            ++i;
            continue;
        }
        std::size_t n = utf8Length(text, i);
        if (n == 0) {
            // Only one byte is consumed here, so decoding starts afresh at the next one: a stray
            // 0x80 before "a" gives \x80a.
            out += fmt::format("\\x{:02x}", c);
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out + "\"";
}

std::string QuoteByte(unsigned char c) {
    // A lone byte from 0x80 up is never a whole UTF-8 character, so it is shown in hex.
    if (c >= 0x80) return fmt::format("'\\x{:02x}'", c);
    std::string esc = escapeAscii(c, '\'');
    return "'" + (esc.empty() ? std::string(1, static_cast<char>(c)) : esc) + "'";
}

// Each pass reads one field and leaves i on the comma after it or at the end. For "a,b",c the
// quoted branch yields a,b and stops at index 5, then the plain branch yields c.
Result<std::vector<std::string>> SplitCsv(std::string_view text) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    std::size_t i = 0;
    while (true) {
        std::string field;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (true) {
                if (i >= text.size())
                    return Fail(fmt::format("extraneous or missing \" in quoted-field"));
                if (text[i] == '"') {
                    // A doubled quote is one literal quote, and this has to be tested before
                    // treating the quote as the closing one: "a""b" reads as a"b.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            // After the closing quote only a comma or the end may follow, so "a"b fails.
            if (i < text.size() && text[i] != ',')
                return Fail("extraneous or missing \" in quoted-field");
        } else {
            auto end = text.find(',', i);
            if (end == std::string_view::npos) end = text.size();
            field = std::string(text.substr(i, end - i));
            if (field.find('"') != std::string::npos) return Fail("bare \" in non-quoted-field");
            i = end;
        }
        fields.push_back(std::move(field));
        // The end is tested before stepping over the comma, so "a," runs one more pass and gives a
        // second, empty field.
        if (i >= text.size()) break;
        ++i;  // the comma
    }
    return fields;
}

std::string JoinCsv(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k) out += ',';
        if (!needsCsvQuotes(fields[k])) {
            out += fields[k];
            continue;
        }
        out += '"';
        // Inner quotes are doubled, so b"c is written as "b""c".
        for (char c : fields[k]) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string TrimRight(std::string_view text) {
    // Text made up only of these characters gives an empty string; leading ones are kept
    // otherwise.
    auto end = text.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

}  // namespace velto::cli
