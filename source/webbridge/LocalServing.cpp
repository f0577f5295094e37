#include "webbridge/LocalServing.h"

#include "platform/Environment.h"
#include "platform/Files.h"
#include "webbridge/PluginLog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace kestrune
{
namespace
{
// The request's path without its query ("?v=1", common for cache busting) and fragment.
std::string withoutQueryAndFragment (const std::string& requestPath)
{
    return requestPath.substr (0, requestPath.find_first_of ("?#"));
}

// The file's real path (every link resolved) when it lies inside the real page folder.
std::optional<fs::path> realPathInsideFolder (const std::string& pageFolder, const std::string& filePath)
{
    const auto realFolderText = platform::realPath (pageFolder);
    const auto realFileText = platform::realPath (filePath);
    if (realFolderText.empty() || realFileText.empty())
        return std::nullopt;

    const auto realFolder = fs::u8path (realFolderText);
    auto realFile = fs::u8path (realFileText);

    const auto [folderEnd, fileAt] = std::mismatch (realFolder.begin(), realFolder.end(), realFile.begin(), realFile.end());
    if (folderEnd != realFolder.end() || fileAt == realFile.end())
        return std::nullopt;
    return realFile;
}

// All bytes of a regular file of at most maxServedFileBytes, read straight into the
// resource's buffer; empty otherwise. Only regular files are opened: a folder opens as a
// stream on some systems, and opening a named pipe or a device can block or never end.
std::vector<std::uint8_t> readRegularFile (const std::string& filePath)
{
    std::error_code error;
    if (fs::status (fs::u8path (filePath), error).type() != fs::file_type::regular || error)
        return {};

    std::ifstream file (fs::u8path (filePath), std::ios::binary | std::ios::ate);
    if (! file.is_open())
        return {};

    const auto size = file.tellg();
    if (size <= 0 || (std::uintmax_t) size > maxServedFileBytes)
        return {};
    file.seekg (0);
    std::vector<std::uint8_t> bytes ((std::size_t) size);
    file.read (reinterpret_cast<char*> (bytes.data()), size); // a short read leaves zero bytes
    return bytes;
}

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

std::optional<web::WebView::Options::Resource> fetchResource (const std::string& pageFolder,
                                                                       const std::string& requestPath)
{
    const auto path = withoutQueryAndFragment (requestPath);
    const std::string mappedPath = (path.empty() || path == "/") ? "/index.html" : path;

    auto filePath = pageFolder + mappedPath;
    std::replace (filePath.begin(), filePath.end(), '/', platform::pathSeparator());

    // Links inside the folder that lead out of it are not followed.
    const auto realFile = staysInsideFolder (mappedPath) ? realPathInsideFolder (pageFolder, filePath) : std::nullopt;

    std::error_code error;
    const auto size = realFile ? fs::file_size (*realFile, error) : 0;
    if (realFile && ! error && size > maxServedFileBytes)
    {
        pluginLog ("fetchResource: TOO LARGE: %s -> %s (%lld bytes, the limit is %lld)", requestPath.c_str(), filePath.c_str(),
                   (long long) size, (long long) maxServedFileBytes);
        return std::nullopt;
    }

    web::WebView::Options::Resource resource;
    if (realFile)
        resource.data = readRegularFile (realFile->u8string());
    if (resource.data.empty())
    {
        pluginLog ("fetchResource: NOT FOUND: %s -> %s", requestPath.c_str(), filePath.c_str());
        return std::nullopt;
    }

    resource.mimeType = getMimeType (mappedPath);
    pluginLog ("fetchResource: %s (%s, %d bytes)", requestPath.c_str(), resource.mimeType.c_str(), (int) resource.data.size());
    return resource;
}

std::string readFileContents (const std::string& filePath)
{
    const auto bytes = readRegularFile (filePath);
    return { bytes.begin(), bytes.end() };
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

web::WebView::Options::FetchResource makeFetchResourceLambda (std::string pageFolder)
{
    return [folder = std::move (pageFolder)] (const std::string& requestPath)
    { return fetchResource (folder, requestPath); };
}
} // namespace kestrune
