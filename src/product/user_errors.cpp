/*
 * Builds the command line's user errors, each pairing a message with advice on what to do next.
 * The functions only return the Error; failing with it is left to the caller.
 */
#include "product/user_errors.hpp"

#include <fmt/format.h>

#include "product/token.hpp"

namespace velto::product {

Error NoTokenError() {
    return Error::User("No API token found", "Run 'velto auth login' to set up your API token");
}

// Reads the token's form again to pick the message: "velto_abc" has the prefix but only 9 of the
// 20 bytes needed, so it is reported as too short. The token itself is not put in the text.
Error InvalidTokenError(std::string_view token) {
    std::string message;
    switch (ReadTokenForm(token)) {
        case TokenForm::NoPrefix:
            message = fmt::format("API tokens must start with '{}'", kTokenPrefix);
            break;
        case TokenForm::TooShort:
            message = "API token is too short";
            break;
        // Reached when a caller reports a token whose prefix and length are both fine.
        case TokenForm::WellFormed:
            message = "Invalid API token format";
            break;
    }
    return Error::User(std::move(message), "Get a valid API token from your VeltoDocs dashboard");
}

Error NoVeltoYamlError() {
    return Error::User("velto.yaml not found in current directory",
                       "Run 'velto docs init' to create a new VeltoDocs project");
}

Error VeltoYamlExistsError() {
    return Error::User("velto.yaml already exists in this directory",
                       "To reinitialize, delete the existing velto.yaml first");
}

Error DocsNotFoundError(std::string_view docsPath) {
    return Error::User(fmt::format("Documentation directory '{}' not found", docsPath),
                       "Create the directory or update the 'docsPath' in velto.yaml");
}

Error ServiceLockedError(std::string_view lockedBy, std::string_view expiresAt) {
    return Error::User(fmt::format("Service is locked by {} until {}", lockedBy, expiresAt),
                       "Wait for the lock to expire or use --force-lock to override");
}

// The reason must read on from the field: "slug" and "is required" give "Invalid configuration:
// slug is required".
Error InvalidConfigError(std::string_view field, std::string_view reason) {
    return Error::User(fmt::format("Invalid configuration: {} {}", field, reason),
                       fmt::format("Update the {} in velto.yaml", field));
}

}  // namespace velto::product
