// Times what hostile input costs the message thread. Not a test: it prints figures.
//   hostile_input_bench state <properties>   restore of a saved state with that many properties
//   hostile_input_bench serve <megabytes>    one local-serving request for a file of that size
//   hostile_input_bench routes <routes>      a page's route list of that size, then chord and
//                                            scale changes: the longest message-thread call
//                                            (the answer's JSON is read on the channel's thread,
//                                            shown apart)
#include "processor/ProcessorTestSupport.h"
#include "support/TestEnvironment.h"
#include "webbridge/LocalServing.h"
#include "webbridge/PageMessages.h"
#include "webbridge/WebViewWrapper.h"
#include "webview/ChannelThread.h"
#include "webview/EvaluationAnswer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

using namespace kestrune;

namespace
{
double secondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// A route list as the page sends it: chord-root and scale-root routes, each on a port and
// channel of its own, about 56 bytes per route.
juce::String routeList (long count)
{
    std::string text ("[");
    char route[96];
    for (long i = 0; i < count; ++i)
    {
        std::snprintf (route, sizeof (route), "%s{\"type\":%d,\"outputPortId\":\"p%06ld\",\"channel\":%d,\"octave\":48}",
                       i == 0 ? "" : ",", i % 2 == 0 ? 3 : 1, i, (int) (i % 16));
        text += route;
    }
    return juce::String::fromUTF8 ((text + "]").c_str());
}

// One drain's answer as the web view program sends it, through the view's channel: read on
// the channel's thread, then taken on this one, standing for the message thread.
struct AnswerThroughChannel
{
    web::ArrivedFrame frame;
    double readSeconds = 0; // on the channel's thread
};

AnswerThroughChannel sendThroughChannel (const std::string& answerJson)
{
    int fds[2] {};
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();

    std::mutex lock;
    std::condition_variable arrivedSignal;
    bool arrived = false;
    AnswerThroughChannel result;
    web::ChannelThread channel (fds[0], [&]
    {
        const std::lock_guard<std::mutex> guard (lock);
        arrived = true;
        arrivedSignal.notify_all();
    },
    {}, [&result] (web::channel::Frame& frame)
    {
        std::unique_ptr<web::FrameContent> content;
        result.readSeconds = secondsOf ([&] { content = web::readEvaluationAnswer (frame); });
        return content;
    });

    const auto frame = web::channel::FrameWriter (web::channel::FrameType::evaluationResult).u64 (1).text ({}).u8 (1).text (answerJson).finish();
    std::thread peer ([&]
    {
        for (std::size_t sent = 0; sent < frame.size();)
        {
            const auto written = ::write (fds[1], frame.data() + sent, frame.size() - sent);
            if (written <= 0)
                break;
            sent += (std::size_t) written;
        }
    });

    std::unique_lock<std::mutex> guard (lock);
    arrivedSignal.wait (guard, [&] { return arrived; });
    guard.unlock();
    peer.join();
    close (fds[1]);

    auto frames = channel.takeFrames().frames;
    if (frames.size() != 1)
        std::abort();
    result.frame = std::move (frames.front());
    return result;
}

// The route list travels as the web view hands it over: one drain's answer, read by the
// view's channel, then dispatched to the processor as the editor does.
int benchRoutes (long count)
{
    auto midi = std::make_shared<RecordingMidi>();
    OrvelleProcessor processor (midi->makeDevices());
    const auto routes = routeList (count);
    const auto pollResult = "[{\"type\":\"midiOutputsChanged\",\"data\":" + juce::JSON::toString (routes) + "}]";

    WebViewWrapper wrapper;
    wrapper.midiOutputsChangedContext = &processor;
    wrapper.midiOutputsChangedCallback = [] (const char* data, void* context)
    { static_cast<OrvelleProcessor*> (context)->setMidiOutputsSettings (juce::String::fromUTF8 (data)); };

    std::printf ("%ld routes (%d bytes of page text)\n", count, (int) routes.getNumBytesAsUTF8());
    double longest = 0;
    const auto timeCall = [&] (const std::string& what, const std::function<void()>& work)
    {
        const auto seconds = secondsOf (work);
        longest = std::max (longest, seconds);
        std::printf ("  %-26s %9.1f ms\n", what.c_str(), seconds * 1000.0);
        std::fflush (stdout);
    };

    auto answer = sendThroughChannel (pollResult.toStdString());
    std::printf ("  %-26s %9.1f ms (channel thread)\n", "answer read", answer.readSeconds * 1000.0);

    // As the view hands the answer to the drain's completion; the frame goes with the call.
    timeCall ("poll with the route list", [&]
    {
        const auto taken = std::move (answer.frame);
        const auto* read = dynamic_cast<const web::EvaluationAnswer*> (taken.content.get());
        if (read == nullptr)
            std::abort();
        handlePollResult (&wrapper, read->error, read->value);
    });
    std::printf ("  %d routes read\n", processor.getOutputConfigCount());
    for (const char* chord : { "C", "Dm", "G7" })
        timeCall (std::string ("chord change to ") + chord, [&] { processor.setCurrentChord (chord, chord[0] - 'A', 0x091, {}); });
    timeCall ("scale change", [&] { processor.generateMidiForAllOutputs (true); });
    std::printf ("longest message-thread call: %.1f ms\n", longest * 1000.0);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: hostile_input_bench state <properties> | serve <megabytes> | routes <routes>\n");
        return 2;
    }
    const std::string what = argv[1];
    const long amount = std::atol (argv[2]);
    testing_support::processScratchFolder();

    if (what == "state")
    {
        auto midi = std::make_shared<RecordingMidi>();
        OrvelleProcessor processor (midi->makeDevices());
        const auto block = stateWithProperties ((int) amount);
        const auto seconds = secondsOf ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
        std::printf ("restore of %ld properties (%zu bytes): %.3f s\n", amount, block.getSize(), seconds);
        return 0;
    }

    if (what == "serve")
    {
        namespace fs = std::filesystem;
        const auto folder = fs::temp_directory_path() / ("kestrune-bench-" + std::to_string (::getpid()));
        fs::create_directories (folder);
        std::ofstream (folder / "big.bin").put ('x');
        fs::resize_file (folder / "big.bin", (std::uintmax_t) amount * 1024 * 1024);
        bool served = false;
        const auto seconds = secondsOf ([&] { served = fetchResource (folder.string(), "/big.bin").has_value(); });
        fs::remove_all (folder);
        std::printf ("request for a %ld MB file: %s in %.3f s\n", amount, served ? "served" : "refused", seconds);
        return 0;
    }
    if (what == "routes")
        return benchRoutes (amount);
    return 2;
}
