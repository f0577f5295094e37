#include "webbridge/LocalServing.h"

#include "platform/Environment.h"
#include "platform/Files.h"
#include "webbridge/PluginLog.h"

#include <algorithm>
#include <fstream>
#include <utility>

namespace platform = kestrune::platform;

namespace
{
// A ".." segment would name something outside the page folder; a NUL would cut the path
// short when the file is opened.
bool staysInsideFolder (const std::string& path)
{
    if (path.find ('\0') != std::string::npos)
        return false;

    std::size_t segmentStart = 0;
    for (std::size_t i = 0; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == '/' || path[i] == platform::pathSeparator())
        {
            if (path.compare (segmentStart, i - segmentStart, "..") == 0)
                return false;
            segmentStart = i + 1;
        }
    }
    return true;
}
} // namespace

std::optional<kestrune::web::WebView::Options::Resource> fetchResource (const std::string& pageFolder,
                                                                       const std::string& requestPath)
{
    const std::string mappedPath = (requestPath.empty() || requestPath == "/") ? "/index.html" : requestPath;

    auto filePath = pageFolder + mappedPath;
    std::replace (filePath.begin(), filePath.end(), '/', platform::pathSeparator());

    const auto contents = staysInsideFolder (mappedPath) ? readFileContents (filePath) : std::string();
    if (contents.empty())
    {
        pluginLog ("fetchResource: NOT FOUND: %s -> %s", requestPath.c_str(), filePath.c_str());
        return std::nullopt;
    }

    kestrune::web::WebView::Options::Resource resource;
    resource.data.assign (contents.begin(), contents.end());
    resource.mimeType = getMimeType (mappedPath);
    pluginLog ("fetchResource: %s (%s, %d bytes)", requestPath.c_str(), resource.mimeType.c_str(), (int) resource.data.size());
    return resource;
}

std::string readFileContents (const std::string& filePath)
{
    // A folder opens as a stream on some systems; only regular files are read.
    if (! platform::isExistingFile (filePath.c_str()))
        return {};

    std::ifstream file (filePath, std::ios::binary | std::ios::ate);
    if (! file.is_open())
        return {};

    const auto size = file.tellg();
    if (size <= 0)
        return {};
    file.seekg (0);
    std::string contents ((std::size_t) size, '\0');
    file.read (contents.data(), size); // a short read leaves zero bytes
    return contents;
}

std::string getMimeType (const std::string& requestPath)
{
    static const std::pair<const char*, const char*> mimeTypes[] = {
        { "html", "text/html" },
        { "htm", "text/html" },
        { "js", "application/javascript" },
        { "mjs", "application/javascript" },
        { "css", "text/css" },
        { "json", "application/json" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "ico", "image/x-icon" },
        { "txt", "text/plain" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
    };

    const auto dot = requestPath.rfind ('.');
    auto extension = dot == std::string::npos ? requestPath : requestPath.substr (dot + 1);
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (char c) { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; });

    for (const auto& [knownExtension, mimeType] : mimeTypes)
        if (extension == knownExtension)
            return mimeType;
    return "application/octet-stream";
}

kestrune::web::WebView::Options::FetchResource makeFetchResourceLambda (std::string pageFolder)
{
    return [folder = std::move (pageFolder)] (const std::string& requestPath)
    { return fetchResource (folder, requestPath); };
}
