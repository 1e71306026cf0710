#pragma once

// The token commands: store a validated API token under a name, list the
// stored tokens, make another one current, remove one from this machine.
// Tokens are never printed; they are written nowhere but the credential store.

#include <string_view>

#include "errors/errors.hpp"
#include "util/prompt.hpp"

namespace velto::auth {

// Validate the token with the platform and store it under the name as the
// current token; prompt for whichever of the two is empty. With
// `tokenFromStdin` the token is the first line of standard input instead
// (never echoed), and `token` must be empty. Whoever `policy` says answers
// the prompts.
Status Login(const util::PromptPolicy& policy, std::string_view token, std::string_view name,
             bool tokenFromStdin = false);
// Print the stored tokens as a table, the current one marked Active. While
// VELTO_TOKEN is set, say that it is in effect and mark none.
Status ListTokens();
// Make the named token current; offer a choice when the name is empty.
Status SwitchToken(const util::PromptPolicy& policy, std::string_view name);
// Remove the named token after confirmation; offer a choice when the name is empty.
Status LogoutToken(const util::PromptPolicy& policy, std::string_view name);

}  // namespace velto::auth
