#pragma once

#include "webbridge/webview/WebView.h"

#include <optional>
#include <string>

// Serving the local copy of the web application under the view's local origin.

// Answers one request of the view from the page folder: "/" and "" read index.html, any
// other path is taken as it stands (no decoding). A missing or empty file, and a path that
// would leave the folder, are not found. Each request writes one plug-in log line.
std::optional<kestrune::web::WebView::Options::Resource> fetchResource (const std::string& pageFolder,
                                                                       const std::string& requestPath);

// All bytes of a file; empty when it cannot be opened or is not a regular file.
std::string readFileContents (const std::string& filePath);

// MIME type from the extension after the last "." (ASCII case ignored).
std::string getMimeType (const std::string& requestPath);

// The view's resource callback, holding its own copy of the page folder.
kestrune::web::WebView::Options::FetchResource makeFetchResourceLambda (std::string pageFolder);
