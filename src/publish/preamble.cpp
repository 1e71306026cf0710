#include "publish/preamble.hpp"

#include "project/load.hpp"
#include "publish/service.hpp"

namespace velto::publish {

Result<Account> openAccount(const api::Client& client, const PreambleWording& wording) {
    auto project = project::loadVeltoYaml();
    if (!project) return Fail(wording.projectFailed(std::move(project).error()));
    if (wording.checkProject) VELTO_TRY_STATUS(wording.checkProject(*project));

    auto store = config::Load();
    if (!store)
        return Fail(Error::Flatten("error loading config", store.error(),
                                   "\nUse 'velto auth login' to set up an API token"));
    const config::Token* current = store->current();
    if (!current) return Fail(wording.noToken(*store));

    auto validation = client.ValidateToken(current->Token);
    if (!validation) return Fail(Error::Wrap("failed to validate token", validation.error()));
    if (!validation->valid || !validation->org) return Fail(wording.tokenRefused(current->Token));
    wording.showOrganization(*validation->org);

    auto lookup = checkServiceExists(client, current->Token, validation->org->ID, project->Slug);
    if (!lookup) return Fail(Error::Flatten("error checking if service exists", lookup.error()));

    Account account{std::move(*project), current->Token, std::move(*validation->org), {}};
    if (lookup->found) account.serviceID = std::move(lookup->id);
    return account;
}

}  // namespace velto::publish
