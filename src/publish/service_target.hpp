#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "publish/writer.hpp"

namespace velto::publish {

// The platform's answers that a run reads, alike whether it sends or plans.
// The pipeline holds this and a writer, never the client itself, so that no
// write can reach the platform but through the writer the command chose.
class ServiceReads {
public:
    // Borrows the client, which must outlive it. Not explicit, so that a
    // target can be written {client, writer, token, id}.
    ServiceReads(const api::Client& client) : m_client(&client) {}

    Result<std::vector<api::PageRecord>> GetServicePages(std::string_view token,
                                                         std::string_view serviceID,
                                                         api::KeptList* kept = nullptr) const {
        return m_client->GetServicePages(token, serviceID, kept);
    }
    Result<std::vector<api::AssetRecord>> GetServiceAssets(std::string_view token,
                                                           std::string_view serviceID,
                                                           api::KeptList* kept = nullptr) const {
        return m_client->GetServiceAssets(token, serviceID, kept);
    }
    Result<std::optional<api::ApiSpec>> GetServiceApiSpec(std::string_view token,
                                                          std::string_view serviceID) const {
        return m_client->GetServiceApiSpec(token, serviceID);
    }

    // The platform's API base URL, which names the platform a record of
    // its state belongs to.
    const std::string& platformURL() const { return m_client->GetBaseURL(); }

private:
    const api::Client* m_client;
};

// The service one command works on, with what every request to it needs:
// the platform's reads, the writer the command chose for its run, the API
// token and the service's id. Reads and writer are borrowed: they must
// outlive the target. The service id is empty when a dry run would create
// the service.
struct ServiceTarget {
    ServiceReads reads;
    ServiceWriter& writer;
    std::string token;
    std::string serviceID;
};

}  // namespace velto::publish
