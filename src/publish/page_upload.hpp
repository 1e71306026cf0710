#pragma once

// The page half of a publish's upload phase.

#include <functional>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "errors/errors.hpp"
#include "publish/local_page.hpp"
#include "publish/report.hpp"
#include "publish/reporter.hpp"
#include "publish/service_target.hpp"

namespace velto::publish {

// Return the remote records the new page list keeps, in remote order: every
// one whose page is not being uploaded, is not the README being replaced, and
// is not deleted (also when its deletion failed: the list must not name it).
std::vector<api::PageRecord> keptRecords(const std::vector<api::PageRecord>& remote,
                                         const std::vector<const LocalPage*>& toUpload,
                                         const std::vector<std::string>& toDelete,
                                         const LocalPage* readme, bool readmeChanged);

// Upload new and changed pages, delete pages that disappeared, and send the
// platform the service's complete page list.
//
// The comparison is made again on the final texts (the image pass may have
// changed them since the summary was printed). Deletions run first, one by
// one, and only warn on failure. Each page text goes to the writer's
// UploadPageText, at most ten at once; the calling thread alone collects the
// results and advances the progress bar. When any upload fails, fail with
// "some page uploads failed:\n..." and leave the page list on the platform
// as it was; the uploads an interrupt stopped are counted on one line
// instead (api::UploadFailures). Record the pages uploaded and deleted in `report` (a writer
// that does not send shows neither spinner nor progress bar, and knows no
// storage URLs). A page that does not hold its final text gets it, with its
// title, from `textOf` in the task that uploads it, so that only the texts in
// flight are in memory.
using PageText = std::function<Result<api::Page>(const LocalPage&)>;
Status uploadDocumentationPages(const ServiceTarget& target, const std::vector<LocalPage>& pages,
                                const LocalPage* readme, const std::vector<api::PageRecord>& remote,
                                bool forceUpload, FileChanges& report, const PageText& textOf,
                                Reporter& out);

}  // namespace velto::publish
