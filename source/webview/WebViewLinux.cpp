#include "webview/WebView.h"

#include "webview/ChannelThread.h"
#include "webview/EmbeddedViewArea.h"
#include "webview/EvaluationAnswer.h"
#include "webview/HelperProcess.h"
#include "webview/channel/LocalOrigin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

// The view lives in the web view program (GTK and WebKitGTK never load into this process),
// which holds every view of the user's session; this side embeds its window, and talks to it
// over a socket of its own, served by a thread of the view (ChannelThread) that hands whole
// frames to the message thread, evaluation answers already read from their JSON.
namespace kestrune::web
{
namespace
{
using channel::BodyReader;
using channel::Frame;
using channel::FrameType;
using channel::FrameWriter;

// Evaluations waiting for their answer. The editor keeps one drain in flight, so more than
// this means a program that has stopped answering; later ones are refused until it answers.
constexpr std::size_t maxPendingEvaluations = 64;

// A program that was ending as this view connected closes the connection before the view is
// ready: the view connects again, which starts a new program.
constexpr int maxLaunches = 3;

const juce::String endedMessage = "The page view stopped. Close and reopen this window to start it again.";
const juce::String missingMessage = "The page view cannot start: the program kestrune-webview is missing beside the plug-in.";
const juce::String abandonedMessage = "The page keeps crashing, so it is no longer loaded. Close and reopen this window to try again.";
const juce::String unavailableMessage = "The page could not be loaded. Close and reopen this window to try again.";

bool displayAvailable()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

struct WebView::Impl
{
    Impl (WebView& ownerToUse, Options optionsToUse)
        : owner (ownerToUse), options (std::move (optionsToUse))
    {
        if (! displayAvailable())
            return;

        area = std::make_unique<EmbeddedViewArea>();

        // The first placement happens inside a paint, which a host may run while it walks
        // its own lists: the program starts from a message of its own instead.
        area->onFirstPlaced = [alive = std::weak_ptr<Impl*> (aliveToken)]
        {
            juce::MessageManager::callAsync ([alive]
            {
                if (const auto impl = alive.lock())
                    (*impl)->launch();
            });
        };
        area->onResized = [this] (int widthPixels, int heightPixels, int width, int height)
        {
            size = AreaSize { widthPixels, heightPixels, width, height };
            sendSize();
        };
    }

    ~Impl()
    {
        pendingCompletions.clear();

        // The view's window leaves ours (synchronously) before the program is told to go: the
        // program lives on and destroys that window at once, and X refuses a window that is
        // gone with an error that some hosts end on.
        area.reset();

        if (channel != nullptr)
        {
            channel->send (FrameWriter (FrameType::shutdown).finish());
            closeChannel();
        }
    }

    bool isUsable() const { return area != nullptr && ! ended; }

    void launch()
    {
        if (ended || channel != nullptr)
            return;

        std::string problem;
        ++launches;
        const auto connection = connectToHelperProgram (helperProgramPath(), problem);

        if (connection.socket < 0)
        {
            say ("Web view program not started: %s", problem.c_str());
            end (connection.programMissing ? missingMessage : endedMessage);
            return;
        }

        channel = std::make_unique<ChannelThread> (connection.socket, [alive = std::weak_ptr<Impl*> (aliveToken)]
        {
            juce::MessageManager::callAsync ([alive]
            {
                if (const auto impl = alive.lock())
                    (*impl)->receive();
            });
        }, ChannelThread::Limits {}, readEvaluationAnswer);

        send (FrameWriter (FrameType::start)
                  .u8 (options.enableDebugMode ? 1 : 0)
                  .text (options.customUserAgent)
                  .u8 (options.fetchResource ? 1 : 0)
                  .u64 (area->windowId())
                  .text (options.pageSignalEvent)
                  .finish());

        for (const auto& script : initScripts)
            send (FrameWriter (FrameType::addInitScript).text (script).finish());

        sendSize();
    }

    // The size the area had before the program started is sent once it has.
    void sendSize()
    {
        if (size.has_value())
            send (FrameWriter (FrameType::resize)
                      .u32 ((std::uint32_t) size->widthPixels)
                      .u32 ((std::uint32_t) size->heightPixels)
                      .u32 ((std::uint32_t) size->width)
                      .u32 ((std::uint32_t) size->height)
                      .finish());
    }

    // False when the frame was not queued: the channel has ended, or (then logged) too much
    // waits for a program that does not read.
    bool send (std::string frame)
    {
        if (channel == nullptr)
            return false;

        const auto sent = channel->send (std::move (frame));

        if (sent == ChannelThread::Sent::full)
        {
            if (! reportedFull)
                say ("Web view channel: the program is not reading, %llu bytes wait; frames are refused until it reads again",
                     (unsigned long long) channel->unsentBytes());

            reportedFull = true;
            return false;
        }

        if (sent == ChannelThread::Sent::ended)
            return false;

        if (reportedFull && channel->unsentBytes() == 0)
            reportedFull = false;

        return true;
    }

    void receive()
    {
        if (channel == nullptr)
            return;

        // A handler may end the channel, and a completion may even destroy this view.
        auto arrived = channel->takeFrames();
        const std::weak_ptr<Impl*> alive (aliveToken);

        for (const auto& frame : arrived.frames)
        {
            if (ended)
                return;

            if (! handle (frame))
            {
                channelEnded ("malformed frame of type " + std::to_string ((int) frame.type));
                return;
            }

            if (alive.expired())
                return;
        }

        if (arrived.ended)
            channelEnded (arrived.problem);
    }

    // False for a frame that makes no sense.
    bool handle (const ArrivedFrame& frame)
    {
        BodyReader body (frame.body);

        switch (frame.type)
        {
            case FrameType::ready:
            {
                const auto programId = body.u32();

                if (! body.complete() || ready)
                    return false;

                ready = true;
                pid = (pid_t) programId;

                if (options.webviewIsReady)
                    options.webviewIsReady (owner);

                return true;
            }

            case FrameType::evaluationResult:
            {
                const auto* answer = dynamic_cast<const EvaluationAnswer*> (frame.content.get());

                if (answer == nullptr)
                    return false;

                complete (answer->id, answer->error, answer->value);
                return true;
            }

            case FrameType::resourceRequest:
            {
                const auto id = body.u64();
                const auto path = body.text();

                if (! body.complete())
                    return false;

                answerResource (id, path);
                return true;
            }

            case FrameType::log:
            {
                const auto line = body.text();

                if (! body.complete())
                    return false;

                say ("Web view program: %s", line.c_str());
                return true;
            }

            case FrameType::pageReplaced:
                if (! body.complete())
                    return false;

                if (options.pageReplaced)
                    options.pageReplaced();

                return true;

            case FrameType::pageSignalled:
                if (! body.complete())
                    return false;

                pageSignalled = true;
                return true;

            case FrameType::failed:
                say ("Web view program could not start: %s", body.text().c_str());
                end (endedMessage);
                return true;

            case FrameType::pageAbandoned:
                say ("Web view program stopped loading the page: %s", body.text().c_str());
                end (abandonedMessage);
                return true;

            case FrameType::pageUnavailable:
                say ("Web view program could not load the page: %s", body.text().c_str());
                end (unavailableMessage);
                return true;

            default:
                return false;
        }
    }

    void complete (std::uint64_t id, const std::string& error, const juce::var& value)
    {
        const auto found = pendingCompletions.find (id);

        if (found == pendingCompletions.end())
            return;

        auto completion = std::move (found->second);
        pendingCompletions.erase (found);

        if (pendingCompletions.empty())
            reportedPendingLimit = false;

        completion (error, value);
    }

    // Files are read on a thread of this view, never on the message thread, and the answer
    // goes from there into the channel once it has room: a program that does not read holds
    // up the next file rather than piling answers up here.
    void answerResource (std::uint64_t id, const std::string& path)
    {
        if (! options.fetchResource)
        {
            send (resourceFrame (id, path, std::nullopt, options.log));
            return;
        }

        if (fetchThread == nullptr)
            fetchThread = std::make_unique<juce::ThreadPool> (1);

        // The channel outlives the job: closeChannel() waits for the thread before it goes.
        fetchThread->addJob ([fetch = options.fetchResource, log = options.log, id, path, link = channel.get()]
        {
            link->sendWhenRoom (resourceFrame (id, path, fetch (path), log));
        });
    }

    static std::string resourceFrame (std::uint64_t id, const std::string& path, const std::optional<Options::Resource>& resource,
                                      Options::Log log)
    {
        FrameWriter reply (FrameType::resource);
        reply.u64 (id).u8 (resource.has_value() ? 1 : 0);

        if (resource.has_value())
            reply.text (resource->mimeType).text ({ reinterpret_cast<const char*> (resource->data.data()), resource->data.size() });
        else
            reply.text ({}).text ({});

        auto frame = reply.finish();

        // Too large for one frame: the page gets not found rather than nothing.
        if (frame.empty())
        {
            if (log != nullptr)
                log ("Local resource %s is too large to pass to the web view", path.c_str());
            frame = FrameWriter (FrameType::resource).u64 (id).u8 (0).text ({}).text ({}).finish();
        }

        return frame;
    }

    void channelEnded (const std::string& reason)
    {
        if (channel == nullptr)
            return;

        if (! ready && launches < maxLaunches)
        {
            closeChannel();
            launch();
            return;
        }

        say ("Web view channel closed: %s", reason.empty() ? "the web view program ended" : reason.c_str());
        end (endedMessage);
    }

    void closeChannel()
    {
        if (channel == nullptr)
            return;

        channel->stop();
        fetchThread.reset();
        channel.reset();
        pid = -1;
    }

    void end (const juce::String& message)
    {
        ended = true;
        closeChannel();

        if (area != nullptr)
            area->showMessage (message);
    }

    template <typename... Args>
    void say (const char* format, Args... args) const
    {
        if (options.log != nullptr)
            options.log (format, args...);
    }

    WebView& owner;
    Options options;
    std::unique_ptr<EmbeddedViewArea> area;
    std::unique_ptr<ChannelThread> channel;
    bool reportedFull = false;
    struct AreaSize
    {
        int widthPixels, heightPixels, width, height;
    };
    std::optional<AreaSize> size;
    bool reportedPendingLimit = false;
    pid_t pid = -1; // the program's, once it said so
    int launches = 0;
    bool ready = false;
    bool ended = false;
    bool pageSignalled = false;
    std::vector<std::string> initScripts;

    std::shared_ptr<Impl*> aliveToken = std::make_shared<Impl*> (this);
    std::map<std::uint64_t, CompletionHandler> pendingCompletions;
    std::uint64_t lastRequestId = 0;

    // Made at the first resource request; waits for a file being read when destroyed.
    std::unique_ptr<juce::ThreadPool> fetchThread;
};

WebView::WebView (Options options)
    : impl (std::make_unique<Impl> (*this, std::move (options)))
{
}

WebView::~WebView() = default;

bool WebView::loadedOK() const
{
    return impl->area != nullptr;
}

void* WebView::getViewHandle() const
{
    if (! impl->isUsable())
        return nullptr;

    return reinterpret_cast<void*> ((std::uintptr_t) impl->area->windowId());
}

bool WebView::addInitScript (const std::string& script)
{
    if (! impl->isUsable())
        return false;

    // Kept for a program started later; sent at once to a running one.
    if (impl->channel != nullptr && ! impl->send (FrameWriter (FrameType::addInitScript).text (script).finish()))
        return false;

    impl->initScripts.push_back (script);
    return true;
}

bool WebView::navigate (const std::string& url)
{
    if (! impl->ready || ! impl->isUsable())
        return false;

    return impl->send (FrameWriter (FrameType::navigate).text (url).finish());
}

bool WebView::evaluateJavascript (const std::string& script, CompletionHandler completion)
{
    if (! impl->ready || ! impl->isUsable())
        return false;

    auto& pending = impl->pendingCompletions;

    if (completion && pending.size() >= maxPendingEvaluations)
    {
        if (! impl->reportedPendingLimit)
            impl->say ("Web view channel: %d evaluations wait for an answer; more are refused until it comes", (int) pending.size());

        impl->reportedPendingLimit = true;
        return false;
    }

    const auto id = completion ? ++impl->lastRequestId : 0;
    auto frame = FrameWriter (FrameType::evaluate).u64 (id).text (script).finish();

    if (frame.empty() || ! impl->send (std::move (frame)))
        return false;

    if (completion)
        pending.emplace (id, std::move (completion));

    return true;
}

bool WebView::takePageSignal()
{
    // A view whose program is gone hears nothing; its caller finds out when it asks.
    if (impl->options.pageSignalEvent.empty() || ! impl->ready || ! impl->isUsable())
        return true;

    return std::exchange (impl->pageSignalled, false);
}

std::string WebView::localOriginUrl()
{
    return std::string (localOrigin) + "/";
}

int WebView::programProcessId() const
{
    return (int) impl->pid;
}
} // namespace kestrune::web
