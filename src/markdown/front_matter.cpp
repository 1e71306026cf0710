// YAML front matter: many documentation trees start each page with a block
// of settings between two "---" lines, which readers do not show. Only its
// `title` matters here, and a page's front matter is read with a small
// reader of its own: a general YAML reader recurses with the nesting of what
// it reads, and a page is not a file its author checks as YAML.

#include <optional>

#include "markdown/page.hpp"
#include "util/utf8.hpp"

namespace velto::markdown {
namespace {

struct TextLine {
    std::size_t start = 0;
    std::size_t end = 0;   // line end not included
    std::size_t next = 0;  // after the line end
};

TextLine lineAt(std::string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::size_t next = end;
    if (next < text.size())
        next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    return {start, end, next};
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A line of `mark` (three of "-" or ".") and nothing but blanks after it.
bool isMarkLine(std::string_view line, std::string_view mark) {
    return line.starts_with(mark) && trimBlanks(line.substr(3)).empty();
}

// After a quoted text: only blanks, or a comment.
bool onlyComment(std::string_view rest) {
    rest = trimBlanks(rest);
    return rest.empty() || rest.starts_with('#');
}

std::optional<std::string> singleQuoted(std::string_view value) {
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] != '\'') {
            out.push_back(value[i]);
            continue;
        }
        if (i + 1 < value.size() && value[i + 1] == '\'') {
            out.push_back('\'');
            ++i;
            continue;
        }
        if (!onlyComment(value.substr(i + 1))) return std::nullopt;
        return out;
    }
    return std::nullopt;  // not closed on its line
}

std::optional<std::uint32_t> hexValue(std::string_view digits) {
    std::uint32_t value = 0;
    for (char d : digits) {
        const int v = d >= '0' && d <= '9'   ? d - '0'
                      : d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                             : -1;
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(v);
    }
    return value;
}

std::optional<std::string> doubleQuoted(std::string_view value) {
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            if (!onlyComment(value.substr(i + 1))) return std::nullopt;
            return out;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= value.size()) return std::nullopt;
        const char e = value[i];
        const std::size_t width = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
        if (width != 0) {
            auto code = hexValue(value.substr(i + 1, width));
            if (!code || i + width >= value.size()) return std::nullopt;
            util::AppendUtf8(out, static_cast<char32_t>(*code));
            i += width;
            continue;
        }
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
            case '\t':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '0':
                out.push_back('\0');
                break;
            case '"':
            case '\\':
            case '/':
            case ' ':
                out.push_back(e);
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;  // not closed on its line
}

// The value of a top-level `title:` whose text starts on its line: a
// plain text (continued on the more indented lines after it), or a quoted
// one on that line. Block scalars, collections, tags, anchors and quoted
// texts over several lines give no title.
std::optional<std::string> titleIn(std::string_view body) {
    for (std::size_t at = 0; at < body.size();) {
        const TextLine line = lineAt(body, at);
        at = line.next;
        std::string_view text = body.substr(line.start, line.end - line.start);
        if (!text.starts_with("title")) continue;
        std::string_view rest = text.substr(5);
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        if (!rest.starts_with(':') || (rest.size() > 1 && !isBlank(rest[1]))) continue;
        const std::string_view value = trimBlanks(rest.substr(1));
        if (value.empty()) return std::nullopt;
        if (value[0] == '\'') return singleQuoted(value);
        if (value[0] == '"') return doubleQuoted(value);
        if (std::string_view("[]{}|>!&*%@`#").find(value[0]) != std::string_view::npos)
            return std::nullopt;
        auto plain = [](std::string_view v) {
            const std::size_t comment = v.find(" #");
            const std::size_t tabComment = v.find("\t#");
            return trimBlanks(v.substr(0, std::min(comment, tabComment)));
        };
        std::string out(plain(value));
        // Lines indented under the key continue a plain text, folded into
        // one line.
        while (at < body.size()) {
            const TextLine more = lineAt(body, at);
            const std::string_view next = body.substr(more.start, more.end - more.start);
            if (next.empty() || !isBlank(next[0]) || trimBlanks(next).empty()) break;
            const std::string_view piece = plain(next);
            if (piece.empty() || piece.starts_with('#')) break;
            out += ' ';
            out += piece;
            at = more.next;
        }
        if (out == "~" || out == "null" || out == "Null" || out == "NULL") return std::nullopt;
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FrontMatter> findFrontMatter(std::string_view text) {
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const TextLine opening = lineAt(text, start);
    if (!isMarkLine(text.substr(start, opening.end - start), "---")) return std::nullopt;
    for (std::size_t at = opening.next; at < text.size();) {
        const TextLine line = lineAt(text, at);
        const std::string_view content = text.substr(line.start, line.end - line.start);
        if (isMarkLine(content, "---") || isMarkLine(content, "...")) {
            FrontMatter front;
            front.span = {start, line.end};
            front.body = {opening.next, line.start};
            if (front.body.end - front.body.begin <= kFrontMatterTitleLimit)
                front.title =
                    titleIn(text.substr(front.body.begin, front.body.end - front.body.begin));
            return front;
        }
        at = line.next;
    }
    return std::nullopt;
}

}  // namespace velto::markdown
