/*
 * Names each kind once as a compile-time constant and gathers the same constants, in the same
 * order, into one array for code that needs the whole set. The text is the identity: changing a
 * value changes what a rules entry must say to match it.
 */
#pragma once

// The kinds of finding: stable names shown with every finding, in the text
// and in the JSON, and the names velto.yaml's check.rules give severities.

#include <array>
#include <string_view>

namespace velto::check::kind {

inline constexpr std::string_view kBrokenLink = "broken-link";
inline constexpr std::string_view kBrokenImage = "broken-image";
inline constexpr std::string_view kBrokenAnchor = "broken-anchor";
inline constexpr std::string_view kCaseMismatch = "case-mismatch";
inline constexpr std::string_view kFolderLink = "folder-link";
inline constexpr std::string_view kUnpublishedFile = "unpublished-file";
inline constexpr std::string_view kOutsideLink = "outside-link";
inline constexpr std::string_view kSiteRoot = "site-root";
inline constexpr std::string_view kRawHtml = "raw-html";
inline constexpr std::string_view kFrontMatter = "front-matter";
inline constexpr std::string_view kFileName = "file-name";
inline constexpr std::string_view kEmptyFile = "empty-file";
inline constexpr std::string_view kHiddenFile = "hidden-file";
inline constexpr std::string_view kLinkedOutside = "linked-outside";
inline constexpr std::string_view kUnreadable = "unreadable";
inline constexpr std::string_view kProjectFile = "project-file";
// The OpenAPI check puts this one kind on its errors and its warnings alike.
inline constexpr std::string_view kOpenApi = "openapi";
inline constexpr std::string_view kMovedPage = "moved-page";

// Type and length are deduced from the list, so a constant added above but not here still compiles
// and is simply absent from the array.
inline constexpr std::array kAll = {
    kBrokenLink,  kBrokenImage,   kBrokenAnchor, kCaseMismatch, kFolderLink, kUnpublishedFile,
    kOutsideLink, kSiteRoot,      kRawHtml,      kFrontMatter,  kFileName,   kEmptyFile,
    kHiddenFile,  kLinkedOutside, kUnreadable,   kProjectFile,  kOpenApi,    kMovedPage};

}  // namespace velto::check::kind
