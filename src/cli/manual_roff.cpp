// Writing a page in the roff "man" macros. Every text goes through one
// escaping step, so that a help text can never be read as a request or an
// escape by the formatter, and the result passes `groff -man -ww` silently.

#include <fmt/format.h>

#include "cli/manual.hpp"
#include "cli/text.hpp"

namespace velto::cli {
namespace {

// The code point of the UTF-8 sequence at `pos`, advancing `pos`; a byte
// that starts no valid sequence stands for itself (as Latin-1 would).
char32_t decodeAt(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(pos);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || pos + extra >= text.size()) {
        ++pos;
        return lead;
    }
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(pos + k) & 0xC0) != 0x80) {
            ++pos;
            return lead;
        }
        cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    pos += extra + 1;
    return cp;
}

// Escape a text for one roff line: backslashes, minus signs (so that flags
// copy and paste as typed), everything outside ASCII as a named character,
// and a leading dot or quote that would make the line a request.
std::string escape(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = decodeAt(text, pos);
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '\t')
            out += ' ';
        else if (c < 0x20 || c == 0x7F)
            continue;
        else if (c > 0x7F)
            out += fmt::format("\\[u{:04X}]", static_cast<unsigned>(c));
        else
            out += static_cast<char>(c);
    }
    if (out.starts_with('.') || out.starts_with('\'')) out.insert(0, "\\&");
    return out;
}

std::string bold(std::string_view text) {
    return "\\fB" + escape(text) + "\\fR";
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        auto nl = text.find('\n');
        out.emplace_back(text.substr(0, nl));
        if (nl == std::string_view::npos) return out;
        text.remove_prefix(nl + 1);
    }
}

// Paragraphs: runs of lines between empty lines, trailing blanks removed.
std::vector<std::vector<std::string>> paragraphs(std::string_view text) {
    std::vector<std::vector<std::string>> out(1);
    for (const std::string& line : lines(text)) {
        std::string trimmed = TrimRight(line);
        if (trimmed.empty()) {
            if (!out.back().empty()) out.emplace_back();
            continue;
        }
        out.back().push_back(trimmed);
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

// One paragraph: lines to type kept as they are, indented; other text
// joined into one filled line.
std::string paragraph(const std::vector<std::string>& block) {
    bool verbatim = true;
    for (const auto& l : block) verbatim = verbatim && l.starts_with('\t');
    if (verbatim) {
        std::string out = ".RS 4\n.nf\n";
        for (const auto& l : block) out += escape(std::string_view(l).substr(1)) + "\n";
        return out + ".fi\n.RE\n";
    }
    std::string joined;
    for (const auto& l : block) {
        auto start = l.find_first_not_of(" \t");
        joined += (joined.empty() ? "" : " ") + l.substr(start);
    }
    return escape(joined) + "\n";
}

// Paragraphs after a heading or a tag; `next` starts each later paragraph.
std::string body(std::string_view text, std::string_view next) {
    std::string out;
    auto blocks = paragraphs(text);
    for (std::size_t k = 0; k < blocks.size(); ++k)
        out += (k ? std::string(next) + "\n" : "") + paragraph(blocks[k]);
    return out;
}

std::string item(const ManItem& i) {
    std::string tag;
    for (const auto& n : i.names) tag += (tag.empty() ? "" : ", ") + bold(n);
    if (!i.argument.empty()) tag += " \\fI" + escape(i.argument) + "\\fR";
    return ".TP\n" + tag + "\n" + body(i.text, ".IP");
}

std::string section(const ManSection& s) {
    std::string out = ".SH " + escape(s.title) + "\n" + body(s.text, ".PP");
    for (const auto& i : s.items) out += item(i);
    return out;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

std::string RenderManPage(const ManPage& page, std::string_view footer) {
    std::string out = fmt::format(
        ".\\\" Generated from the program's own declarations; do not edit.\n"
        ".TH \"{}\" {} \"\" \"{}\" \"{}\"\n"
        // Flags, paths and addresses read best unbroken, and a ragged right
        // margin spares the lines around them wide gaps.
        ".nh\n.ad l\n",
        escape(upper(page.name)), page.section, escape(footer), escape(page.sectionTitle));
    out += ".SH NAME\n" + escape(page.name + " - " + page.summary) + "\n";
    out += ".SH SYNOPSIS\n";
    for (std::size_t k = 0; k < page.synopsis.size(); ++k) {
        const auto& s = page.synopsis[k];
        if (k) out += ".br\n";
        out += bold(s.command) + (s.arguments.empty() ? "" : " " + escape(s.arguments)) + "\n";
    }
    out += ".SH DESCRIPTION\n" + body(page.description, ".PP");
    for (const auto& s : page.sections) out += section(s);
    if (!page.seeAlso.empty()) {
        std::string refs;
        for (const auto& name : page.seeAlso) {
            const auto open = name.find('(');
            const std::string ref = open == std::string::npos
                                        ? bold(name) + "(1)"
                                        : bold(name.substr(0, open)) + escape(name.substr(open));
            refs += (refs.empty() ? "" : ",\n") + ref;
        }
        out += ".SH SEE ALSO\n" + refs + "\n";
    }
    return out;
}

}  // namespace velto::cli
