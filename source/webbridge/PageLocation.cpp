/*
 * Works out the URL of the editor's page. OV_REMOTE_UI set to exactly "1" selects the remote
 * address. Otherwise the module's own file path is used to look for a local index.html in two
 * places, and the remote address with a fallback query is used when neither exists. Remote URLs
 * end with the current time in milliseconds, so each one differs.
 */
#include "webbridge/PageLocation.h"

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/ModuleFile.h"

#ifndef KESTRUNE_REMOTE_WEBAPP_URL
 #error "KESTRUNE_REMOTE_WEBAPP_URL must be defined by the build"
#endif

namespace kestrune
{
namespace
{
juce::String remoteUrlWithQuery (const char* query, std::int64_t nowMillis)
{
    // The query is appended directly after the address, for example address + "?v=" + "12345".
    return remoteWebAppAddress() + query + juce::String (nowMillis);
}

// Path of a child given with "/" separators, below a folder.
juce::String childPath (const juce::String& folder, const juce::String& relativePath)
{
    // An empty folder gives an empty path, which the candidate loop skips.
    if (folder.isEmpty())
        return {};
    // Trailing slashes are trimmed first, so the root "/" gives "/WebApp/index.html" and not
    // "//WebApp/index.html".
    return folder.trimCharactersAtEnd ("/") + "/" + relativePath;
}

juce::String folderOf (const juce::String& path)
{
    const int lastSlash = path.lastIndexOfChar ('/');
    if (lastSlash < 0)
        return {};
    // A file directly under the root, like "/m.so", has the folder "/" rather than an empty one.
    return lastSlash == 0 ? juce::String ("/") : path.substring (0, lastSlash);
}
} // namespace

juce::String remoteWebAppAddress() { return KESTRUNE_REMOTE_WEBAPP_URL; }

juce::String localWebAppUrlFor (const juce::String& nativeModuleFile, std::int64_t nowMillis)
{
    // The candidates and the URL are built with "/"; a Windows path's backslashes become
    // slashes, and nothing else in the path changes.
    const auto moduleFile = nativeModuleFile.replaceCharacter (platform::pathSeparator(), '/');
    const auto moduleFolder = folderOf (moduleFile);
    // For "/a/b/m.so", "/a/Resources/WebApp/index.html" is tried first and
    // "/a/b/WebApp/index.html" second; the first existing one wins.
    const juce::String candidates[] = {
        childPath (folderOf (moduleFolder), "Resources/WebApp/index.html"),
        childPath (moduleFolder, "WebApp/index.html"),
    };

    for (const auto& candidate : candidates)
        if (candidate.isNotEmpty() && platform::isExistingFile (candidate.toRawUTF8()))
            return "file://" + candidate;

    return remoteUrlWithQuery ("?fallback=1&v=", nowMillis);
}

bool forcesRemotePage (const std::optional<std::string>& remoteUiSetting)
{
    // Only the exact text "1" counts: unset, "0", "true" or " 1" keep the local page.
    return remoteUiSetting.has_value() && *remoteUiSetting == "1";
}

juce::String getLocalWebAppUrl()
{
    return localWebAppUrlFor (juce::String::fromUTF8 (platform::currentModuleFile().c_str()),
                              platform::currentTimeMillis());
}

juce::String choosePageUrl()
{
    if (forcesRemotePage (platform::getEnvironmentVariable ("OV_REMOTE_UI")))
        return remoteUrlWithQuery ("?v=", platform::currentTimeMillis());
    return getLocalWebAppUrl();
}
} // namespace kestrune
