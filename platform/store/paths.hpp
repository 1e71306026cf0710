#pragma once

// Relative paths that clients name stored files by. They become paths on disk
// below a service's folder and parts of public URLs, so only a plain, canonical
// form is let through.

#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

// Return why a client's relative path is refused, or nothing when it is safe:
// non-empty, relative, forward slashes only, no empty, "." or ".." element, no
// control bytes, at most 1024 bytes with elements of at most 255.
std::optional<std::string> CheckRelativePath(std::string_view path);
// Whether the text has the form of an id this server hands out (hex and '-').
bool IsServiceIdForm(std::string_view id);
// Percent-escape each element of a relative path for use in a URL path,
// keeping the slashes between elements.
std::string EscapeUrlPath(std::string_view path);
// Return the media type served for a stored file, chosen by its extension.
std::string ContentTypeFor(std::string_view path);

}  // namespace velto::platform
