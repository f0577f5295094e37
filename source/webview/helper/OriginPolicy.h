#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune::web::helper
{
// Which documents of a view are the app's: those of one origin, the local origin or that of
// the first address the plug-in sends the view to. Only they get the init scripts, the page
// signal's listener and the plug-in's scripts; a document of any other origin (another site,
// about:blank, an error page) gets none of them, wherever navigation takes the view.
// GTK's thread only.
class OriginPolicy
{
public:
    OriginPolicy (WebKitWebView* view, WebKitUserContentManager* contentManager);
    ~OriginPolicy();

    OriginPolicy (const OriginPolicy&) = delete;
    OriginPolicy& operator= (const OriginPolicy&) = delete;

    // Makes the origin of the address the app's, unless the app already has one. False when
    // the address has no origin of its own (about:blank, data:).
    bool adopt (const std::string& address);

    // Adds a script that runs at the start of the app's documents (and nowhere else), in
    // the page's world or in a world of its own; kept until the app's origin is known.
    void addScript (const std::string& source, WebKitUserContentInjectedFrames frames, const std::string& worldName = {});

    // Whether the view's current document is one of the app's: committed from an address of
    // the app's origin, and not gone with its web process.
    bool showsApp() const;

    // Whether an address is of the app's origin.
    bool isAppAddress (const char* address) const;

    // The script with a check in front that throws, before it begins, in a document of any
    // other origin: the document may change between this side's look and the page running it.
    std::string guarded (const std::string& script) const;

private:
    struct Script
    {
        std::string source;
        WebKitUserContentInjectedFrames frames;
        std::string worldName;
    };

    void install (const Script& script);

    WebKitWebView* view;
    WebKitUserContentManager* contentManager;
    std::optional<std::string> appOrigin;
    std::string allowPattern;
    std::vector<Script> waiting;
    bool committedIsApp = false;
};

// The serialised origin of an address as the browser gives it; nothing for an opaque one.
std::optional<std::string> originOf (const char* address);
} // namespace kestrune::web::helper
