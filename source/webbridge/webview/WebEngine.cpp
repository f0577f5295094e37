#include "webbridge/webview/WebEngine.h"

#include "webbridge/webview/GlibPump.h"
#include "webbridge/webview/LocalScheme.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace kestrune::web::engine
{
namespace
{
// Never destroyed: JUCE may still hold copies of its descriptor callbacks at exit.
GlibPump& pump()
{
    static auto* instance = new GlibPump();
    return *instance;
}

int leaseCount = 0;

// Stops the pump when JUCE shuts down, before the message loop disappears.
struct PumpShutdown : private juce::DeletedAtShutdown
{
    ~PumpShutdown() override
    {
        pump().stop();
        instance = nullptr;
    }

    static void ensure()
    {
        if (instance == nullptr)
            instance = new PumpShutdown();
    }

    static inline PumpShutdown* instance = nullptr;
};
} // namespace

bool startGtk()
{
    static const bool started = []
    {
        // Keep the process locale as it is: GTK would otherwise switch number formatting.
        gtk_disable_setlocale();
        gdk_set_allowed_backends ("x11");

        // A host that started GTK itself may have chosen another backend; the view's window
        // must be an X11 window to be placed into JUCE's.
        return gtk_init_check (nullptr, nullptr) != FALSE && GDK_IS_X11_DISPLAY (gdk_display_get_default());
    }();

    return started;
}

WebKitWebContext* sharedContext()
{
    static WebKitWebContext* const context = []
    {
        // The page's storage belongs to the plug-in, whichever program hosts it.
        auto* dataFolder = g_build_filename (g_get_user_data_dir(), "Kestrune", "WebView", nullptr);
        auto* cacheFolder = g_build_filename (g_get_user_cache_dir(), "Kestrune", "WebView", nullptr);
        auto* dataManager = webkit_website_data_manager_new ("base-data-directory", dataFolder,
                                                             "base-cache-directory", cacheFolder,
                                                             nullptr);
        g_free (dataFolder);
        g_free (cacheFolder);

        auto* newContext = webkit_web_context_new_with_website_data_manager (dataManager);
        g_object_unref (dataManager);
        registerLocalScheme (newContext);
        return newContext;
    }();

    return context;
}

PumpLease::PumpLease()
{
    ++leaseCount;
    PumpShutdown::ensure();
    pump().start();
}

PumpLease::~PumpLease()
{
    if (--leaseCount == 0)
        pump().stop();
}
} // namespace kestrune::web::engine
