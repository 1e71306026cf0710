#pragma once

// The named user errors of the command line, with their fixed texts. They
// speak of the product (its commands, its project file, its dashboard), so
// they live here and not in errors/, which knows only what an error is.

#include <string_view>

#include "errors/errors.hpp"

namespace velto::product {

Error NoTokenError();
Error InvalidTokenError(std::string_view token);
Error NoVeltoYamlError();
Error VeltoYamlExistsError();
Error DocsNotFoundError(std::string_view docsPath);
Error ServiceLockedError(std::string_view lockedBy, std::string_view expiresAt);
Error InvalidConfigError(std::string_view field, std::string_view reason);

}  // namespace velto::product
