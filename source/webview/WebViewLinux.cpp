#include "webview/WebView.h"

#include "shared/StrictJson.h"
#include "webview/EmbeddedViewArea.h"
#include "webview/HelperProcess.h"
#include "webview/channel/LocalOrigin.h"
#include "webview/channel/SocketChannel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>

// The view lives in the web view program (GTK and WebKitGTK never load into this process);
// this side embeds its window, and talks to it over one socket, read and written without
// waiting from JUCE's message loop.
namespace kestrune::web
{
namespace
{
using channel::BodyReader;
using channel::Frame;
using channel::FrameType;
using channel::FrameWriter;

// Bytes read per wake-up of the message thread; the rest waits for the next one.
constexpr std::size_t readBudget = 1024 * 1024;
constexpr int flushIntervalMs = 2;

const juce::String endedMessage = "The page view stopped. Close and reopen this window to start it again.";
const juce::String missingMessage = "The page view cannot start: the program kestrune-webview is missing beside the plug-in.";
const juce::String abandonedMessage = "The page keeps crashing, so it is no longer loaded. Close and reopen this window to try again.";

bool displayAvailable()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

struct WebView::Impl : private juce::Timer
{
    Impl (WebView& ownerToUse, Options optionsToUse)
        : owner (ownerToUse), options (std::move (optionsToUse))
    {
        if (! displayAvailable())
            return;

        area = std::make_unique<EmbeddedViewArea>();
        area->onFirstPlaced = [this] { launch(); };
        area->onResized = [this] (int width, int height)
        {
            send (FrameWriter (FrameType::resize).u32 ((std::uint32_t) width).u32 ((std::uint32_t) height).finish());
        };
    }

    ~Impl() override
    {
        stopTimer();
        pendingCompletions.clear();

        if (channel != nullptr)
        {
            channel->send (FrameWriter (FrameType::shutdown).finish());
            closeChannel();
        }

        area.reset();
    }

    bool isUsable() const { return area != nullptr && ! ended; }

    // The program starts once the view has a window to show in.
    void launch()
    {
        std::string problem;
        const auto path = helperProgramPath();
        const auto process = startHelperProcess (path, problem);

        if (process.pid < 0)
        {
            say ("Web view program not started: %s", problem.c_str());
            end (missingMessage);
            return;
        }

        pid = process.pid;
        channel = std::make_unique<channel::SocketChannel> (process.socket);
        juce::LinuxEventLoop::registerFdCallback (process.socket, [alive = std::weak_ptr<Impl*> (aliveToken)] (int)
        {
            if (auto impl = alive.lock())
                (*impl)->receive();
        });

        send (FrameWriter (FrameType::start)
                  .u8 (options.enableDebugMode ? 1 : 0)
                  .text (options.customUserAgent)
                  .u8 (options.fetchResource ? 1 : 0)
                  .u64 (area->windowId())
                  .finish());

        for (const auto& script : initScripts)
            send (FrameWriter (FrameType::addInitScript).text (script).finish());
    }

    void send (std::string frame)
    {
        if (channel == nullptr)
            return;

        if (! channel->send (std::move (frame)))
        {
            channelEnded ("writing failed");
            return;
        }

        if (channel->hasUnsentBytes())
            startTimer (flushIntervalMs);
    }

    void timerCallback() override
    {
        if (channel == nullptr || ! channel->flush())
        {
            stopTimer();
            channelEnded ("writing failed");
            return;
        }

        if (! channel->hasUnsentBytes())
            stopTimer();
    }

    void receive()
    {
        if (channel == nullptr)
            return;

        // Frames are taken out first and handled afterwards: a handler may end the channel,
        // and a completion may even destroy this view.
        std::vector<Frame> frames;
        std::string problem;
        const bool open = channel->receive (readBudget, problem, [&frames] (Frame&& frame) { frames.push_back (std::move (frame)); });
        const std::weak_ptr<Impl*> alive (aliveToken);

        for (const auto& frame : frames)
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

        if (! open)
            channelEnded (problem);
    }

    // False for a frame that makes no sense.
    bool handle (const Frame& frame)
    {
        BodyReader body (frame.body);

        switch (frame.type)
        {
            case FrameType::ready:
                if (! body.complete() || ready)
                    return false;

                ready = true;

                if (options.webviewIsReady)
                    options.webviewIsReady (owner);

                return true;

            case FrameType::evaluationResult:
            {
                const auto id = body.u64();
                const auto error = body.text();
                const bool hasJson = body.u8() != 0;
                const auto json = body.text();

                if (! body.complete())
                    return false;

                complete (id, error, hasJson ? readStrictJson (json).value : juce::var());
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

            case FrameType::failed:
                say ("Web view program could not start: %s", body.text().c_str());
                end (endedMessage);
                return true;

            case FrameType::pageAbandoned:
                say ("Web view program stopped loading the page: %s", body.text().c_str());
                end (abandonedMessage);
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
        completion (error, value);
    }

    // Files are read on a thread of this view, never on the message thread; the answer is
    // sent from the message thread once read, if the view still exists.
    void answerResource (std::uint64_t id, const std::string& path)
    {
        if (! options.fetchResource)
        {
            send (resourceFrame (id, path, std::nullopt, options.log));
            return;
        }

        if (fetchThread == nullptr)
            fetchThread = std::make_unique<juce::ThreadPool> (1);

        fetchThread->addJob ([fetch = options.fetchResource, log = options.log, id, path, alive = std::weak_ptr<Impl*> (aliveToken)]
        {
            auto frame = resourceFrame (id, path, fetch (path), log);
            juce::MessageManager::callAsync ([alive, frame = std::move (frame)]() mutable
            {
                if (const auto impl = alive.lock())
                    (*impl)->send (std::move (frame));
            });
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

        say ("Web view channel closed: %s", reason.empty() ? "the web view program ended" : reason.c_str());
        end (endedMessage);
    }

    void closeChannel()
    {
        if (channel == nullptr)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (channel->descriptor());
        channel.reset();
        collectHelperProcess (pid);
        pid = -1;
    }

    void end (const juce::String& message)
    {
        ended = true;
        stopTimer();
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
    std::unique_ptr<channel::SocketChannel> channel;
    pid_t pid = -1;
    bool ready = false;
    bool ended = false;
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
    impl->initScripts.push_back (script);
    impl->send (FrameWriter (FrameType::addInitScript).text (script).finish());
    return true;
}

bool WebView::navigate (const std::string& url)
{
    if (! impl->ready || ! impl->isUsable())
        return false;

    impl->send (FrameWriter (FrameType::navigate).text (url).finish());
    return true;
}

bool WebView::evaluateJavascript (const std::string& script, CompletionHandler completion)
{
    if (! impl->ready || ! impl->isUsable())
        return false;

    std::uint64_t id = 0;

    if (completion)
    {
        id = ++impl->lastRequestId;
        impl->pendingCompletions.emplace (id, std::move (completion));
    }

    auto frame = FrameWriter (FrameType::evaluate).u64 (id).text (script).finish();

    if (frame.empty())
    {
        impl->pendingCompletions.erase (id);
        return false;
    }

    impl->send (std::move (frame));
    return true;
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
