#pragma once

#include <juce_events/juce_events.h>

#include <glib.h>

#include <map>
#include <vector>

namespace kestrune::web
{
// Runs GLib's default main context inside JUCE's message loop. GLib's poll descriptors are
// handed to JUCE's event loop (and through it to a plug-in host's run loop), and GLib's
// next timeout becomes a JUCE timer, so an idle view costs no wake-ups. Message thread only.
class GlibPump : private juce::Timer,
                 private juce::AsyncUpdater
{
public:
    GlibPump() = default;
    ~GlibPump() override;

    void start();
    // Unregisters everything; GLib sources stay queued until the pump starts again.
    void stop();
    bool isRunning() const { return running; }

private:
    void iterate();
    void watch (const std::vector<GPollFD>& wanted);
    void unwatchAll();
    void scheduleNext (int timeoutMs);

    void timerCallback() override { iterate(); }
    void handleAsyncUpdate() override { iterate(); }

    GMainContext* context = nullptr;
    bool running = false;
    bool iterating = false;
    std::vector<GPollFD> pollFds;
    std::map<int, short> watchedEvents;
};
} // namespace kestrune::web
