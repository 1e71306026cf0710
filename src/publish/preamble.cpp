/*
 * Gathers what a command needs before its own work, in four steps that feed each other: the
 * project gives the slug, the credentials give the token, validating the token gives the
 * organization, and organization and slug together find the service. The first failure ends the
 * run of steps.
 */
#include "publish/preamble.hpp"

#include "auth/store.hpp"
#include "config/environment.hpp"
#include "project/project.hpp"
#include "publish/service.hpp"

namespace velto::publish {

namespace {

// The token the run uses: the environment's, or the store's current one.
Result<std::string> currentToken(const PreambleWording& wording) {
    // The first source that has a token decides: a malformed one in the environment fails here and
    // does not fall back on the store.
    if (!wording.ownToken.empty()) return wording.ownToken;
    if (auto fromEnvironment = config::EnvironmentToken()) {
        VELTO_TRY_STATUS(auth::CheckTokenForm(*fromEnvironment));
        return std::move(*fromEnvironment);
    }
    auto store = config::Load();
    if (!store)
        return Fail(Error::Flatten("error loading config", store.error(),
                                   "\nUse 'velto auth login' to set up an API token"));
    const config::Token* current = store->current();
    if (!current) return Fail(wording.noToken(*store));
    return current->Token;
}

}  // namespace

Result<Account> openAccount(const api::Client& client, const std::filesystem::path& folder,
                            const PreambleWording& wording, Reporter& out) {
    auto enter = [&](std::string_view step) {
        if (wording.enteringStep) wording.enteringStep(step);
    };
    enter("project");
    auto project = project::openProject(folder);
    if (!project) return Fail(wording.projectFailed(std::move(project).error()));
    if (wording.checkProject) VELTO_TRY_STATUS(wording.checkProject(*project));

    enter("credentials");
    VELTO_TRY(token, currentToken(wording));

    enter("token");
    auto validation = client.ValidateToken(token);
    if (!validation)
        return Fail(api::WrapValidationError("failed to validate token", validation.error()));
    // A valid answer without an organization counts as refused too; the lines below dereference
    // it.
    if (!validation->valid || !validation->org) return Fail(wording.tokenRefused(token));
    out.organization(*validation->org);

    enter("service");
    auto lookup = checkServiceExists(client, token, validation->org->ID, project->config.Slug);
    if (!lookup) return Fail(Error::Flatten("error checking if service exists", lookup.error()));

    // The moves come last because the lookup above still reads all three values.
    Account account{std::move(*project), std::move(token), std::move(*validation->org), {}};
    // Finding no service is not a failure: the id just stays unset.
    if (lookup->found) account.serviceID = std::move(lookup->id);
    return account;
}

}  // namespace velto::publish
