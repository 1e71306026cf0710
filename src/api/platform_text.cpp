#include "api/platform_text.hpp"

#include <fmt/format.h>

#include "console/escape.hpp"

namespace velto::api {

std::string QuotePlatformText(std::string_view text) {
    if (text.size() <= kQuoteLimit) return console::EscapeControls(text);
    std::size_t cut = kQuoteLimit;
    // Back off to the start of a character, so the cut makes no stray byte.
    for (int i = 0; i < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i) --cut;
    return fmt::format("{}... ({} bytes in all)", console::EscapeControls(text.substr(0, cut)),
                       text.size());
}

}  // namespace velto::api
