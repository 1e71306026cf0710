#pragma once

// The failures of one batch of concurrent uploads, as the thread that
// collects the results sees them.
//
// Once the user has asked the run to stop, every upload that still reports
// a failure was stopped by that request: cut off in flight, or refused
// before it began. Those are counted, not listed, so that an interruption
// reads as one line however many uploads it stopped. Uploads that finish
// successfully after the request are not counted, and failures reported
// before it are listed as usual.

#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::api {

class UploadFailures {
public:
    // Record one upload's failure, with the text that names the upload.
    void add(std::string_view text);

    // Nothing when every upload succeeded. When the interrupt stopped
    // uploads and nothing else failed, the user error "interrupted: N
    // uploads stopped" (see StoppedUploads). Otherwise `heading` followed by
    // each failure's text and a line feed, in arrival order, and the
    // interruption's line last when there is one.
    std::optional<Error> error(std::string_view heading) const;

private:
    std::string m_listed;
    int m_stopped = 0;
};

// The "interrupted: N uploads stopped" error somewhere in `error`'s chain of
// causes, or null; a caller that wraps upload failures in its own words
// returns this one alone instead.
const Error* StoppedUploads(const Error& error);

}  // namespace velto::api
