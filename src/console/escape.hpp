#pragma once

// Text that came from elsewhere (the platform's answers, names it reported)
// shown so that it cannot drive the terminal: a name holding an escape
// sequence would otherwise retitle the window or clear the screen.

#include <string>
#include <string_view>

namespace velto::console {

// Return the text with every control character written as an escape: "\n",
// "\r" and "\t" for those three, "\xNN" for the other C0 controls, DEL and
// bytes that are not UTF-8, "\uNNNN" for the C1 controls and the
// bidirectional formatting marks. Everything else, backslashes included, is
// left as it is, so ordinary names read unchanged.
std::string EscapeControls(std::string_view text);

}  // namespace velto::console
