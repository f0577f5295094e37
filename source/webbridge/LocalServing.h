#pragma once

#include "webview/WebView.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune
{
// Serving the local copy of the web application under the view's local origin.

// Files are read whole on the thread that asks (on Linux a thread of the view, on Windows the
// message thread; about 10 ms per MiB here); larger ones are not served.
constexpr std::uintmax_t maxServedFileBytes = 32 * 1024 * 1024;

// Answers one request of the view from the page folder: "/" and "" read index.html, any
// other path is taken as it stands (no decoding) once its query and fragment are cut off.
// Only a regular file whose real path (links resolved) lies inside the real page folder is
// served, and only up to maxServedFileBytes; anything else, a missing or empty file and a
// ".." segment are not found. Each request writes one plug-in log line.
std::optional<web::WebView::Options::Resource> fetchResource (const std::string& pageFolder,
                                                                       const std::string& requestPath);

// All bytes of a file; empty when it is not a regular file (checked before it is opened, so
// a named pipe never blocks), cannot be opened or is larger than maxServedFileBytes.
std::string readFileContents (const std::string& filePath);

// MIME type from the extension after the last "." (ASCII case ignored).
std::string getMimeType (const std::string& requestPath);

// The view's resource callback, holding its own copy of the page folder.
web::WebView::Options::FetchResource makeFetchResourceLambda (std::string pageFolder);
} // namespace kestrune
