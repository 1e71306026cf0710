/*
 * Defines the single process-wide instance of each flags struct declared in flags.hpp.
 */
#include "cmd/flags.hpp"

namespace velto::cmd {

RootFlags rootFlags;
DocsInitFlags docsInitFlags;
PublishFlags publishFlags;
DocsCheckFlags docsCheckFlags;
PreviewFlags previewFlags;
SpecFlags specFlags;
AuthFlags authFlags;

}  // namespace velto::cmd
