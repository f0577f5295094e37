#include "webbridge/webview/WebEngine.h"

#include "webbridge/webview/GlibPump.h"
#include "webbridge/webview/LocalScheme.h"

#include <gtk/gtk.h>

#include <optional>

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
        return gtk_init_check (nullptr, nullptr) != FALSE;
    }();

    return started;
}

WebKitWebContext* sharedContext()
{
    static WebKitWebContext* const context = []
    {
        auto* newContext = webkit_web_context_new();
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
