#pragma once

#include <webkit2/webkit2.h>

namespace kestrune::web::engine
{
// Starts GTK once per process, on the X11 backend that JUCE also uses. False when it
// cannot start (no display); then no view can be made.
bool startGtk();

// The browser context that every view of the process shares; it serves the local origin.
// Requires startGtk().
WebKitWebContext* sharedContext();

// Keeps GLib's main loop running inside JUCE's message loop while at least one lease lives.
// The loop also stops when JUCE shuts down.
class PumpLease
{
public:
    PumpLease();
    ~PumpLease();

    PumpLease (const PumpLease&) = delete;
    PumpLease& operator= (const PumpLease&) = delete;
};
} // namespace kestrune::web::engine
