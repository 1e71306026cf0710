#pragma once

#include <string>
#include <string_view>

namespace velto::api {

// Escape a text as a URL query component: A-Z, a-z, 0-9 and "-_.~" stay, a
// space becomes "+", every other byte becomes "%XX" (upper-case hex).
std::string QueryEscape(std::string_view text);

}  // namespace velto::api
