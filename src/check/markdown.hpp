#pragma once

// The links, headings and HTML ids the check reads from a page, as the
// page model in markdown/ finds them.

#include "markdown/page.hpp"

namespace velto::check {

using markdown::MarkdownHeading;
using markdown::MarkdownLink;
using markdown::MarkdownOutline;
using markdown::scanMarkdown;

}  // namespace velto::check
