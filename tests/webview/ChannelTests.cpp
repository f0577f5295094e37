// The frame format and socket of the web view program's channel, and the exact match of
// the local origin; no display needed.
#include "webview/channel/AppOrigin.h"
#include "webview/channel/LocalOrigin.h"
#include "webview/channel/SocketChannel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
using namespace kestrune::web;
using namespace kestrune::web::channel;

std::string lengthPrefix (std::uint32_t length)
{
    return { (char) (length & 0xff), (char) ((length >> 8) & 0xff), (char) ((length >> 16) & 0xff), (char) (length >> 24) };
}

TEST (ChannelFrames, SplitterTable)
{
    const auto evaluate = FrameWriter (FrameType::evaluate).u64 (7).text ("1 + 1").finish();

    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<FrameSplitter::Result> results; // one per call of next(), in order
    };

    using R = FrameSplitter::Result;
    const Case cases[] = {
        { "nothing yet", "", { R::needMore } },
        { "part of a length", lengthPrefix (5).substr (0, 3), { R::needMore } },
        { "length without its bytes", lengthPrefix (5) + "ab", { R::needMore } },
        { "length zero: no type", lengthPrefix (0), { R::malformed } },
        { "one byte over the limit", lengthPrefix (maxFrameBytes + 1), { R::malformed } },
        { "largest claimed length", lengthPrefix (0xffffffffu) + "x", { R::malformed } },
        { "a frame at the limit waits for its bytes", lengthPrefix (maxFrameBytes) + "x", { R::needMore } },
        { "a type only", lengthPrefix (1) + "\x07", { R::frame, R::needMore } },
        { "two frames in one piece", evaluate + evaluate, { R::frame, R::frame, R::needMore } },
        { "a frame, then a bad one", evaluate + lengthPrefix (0), { R::frame, R::malformed } },
    };

    for (const auto& c : cases)
    {
        FrameSplitter splitter;
        splitter.append (c.bytes.data(), c.bytes.size());

        for (const auto expected : c.results)
        {
            Frame frame;
            std::string problem;
            EXPECT_EQ (splitter.next (frame, problem), expected) << c.name;
            EXPECT_EQ (problem.empty(), expected != R::malformed) << c.name;
        }

        // What is buffered is what arrived, whatever length was claimed.
        EXPECT_LE (splitter.bufferedBytes(), c.bytes.size()) << c.name;
    }
}

TEST (ChannelFrames, ByteByByteGivesTheSameFrame)
{
    const auto bytes = FrameWriter (FrameType::resource).u64 (42).u8 (1).text ("text/html").text (std::string ("<p>\0</p>", 8)).finish();
    FrameSplitter splitter;
    Frame frame;
    std::string problem;

    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    {
        splitter.append (&bytes[i], 1);
        ASSERT_EQ (splitter.next (frame, problem), FrameSplitter::Result::needMore) << i;
    }

    splitter.append (&bytes.back(), 1);
    ASSERT_EQ (splitter.next (frame, problem), FrameSplitter::Result::frame);
    EXPECT_EQ (frame.type, FrameType::resource);

    BodyReader body (frame.body);
    EXPECT_EQ (body.u64(), 42u);
    EXPECT_EQ (body.u8(), 1u);
    EXPECT_EQ (body.text(), "text/html");
    EXPECT_EQ (body.text(), std::string ("<p>\0</p>", 8));
    EXPECT_TRUE (body.complete());
}

TEST (ChannelFrames, BodyReaderRefusesShortAndLeftOverBodies)
{
    const auto lengthOnly = lengthPrefix (10) + "abc"; // a text claiming more than is there
    BodyReader shortText (lengthOnly);
    EXPECT_EQ (shortText.text(), "");
    EXPECT_FALSE (shortText.complete());
    EXPECT_EQ (shortText.u8(), 0u) << "nothing is read after a failure";

    const std::string twoBytes ("\x01\x02", 2); // the readers view it: it must outlive them
    BodyReader shortInteger (twoBytes);
    EXPECT_EQ (shortInteger.u32(), 0u);
    EXPECT_FALSE (shortInteger.complete());

    BodyReader leftOver (twoBytes);
    EXPECT_EQ (leftOver.u8(), 1u);
    EXPECT_FALSE (leftOver.complete());

    BodyReader empty ("");
    EXPECT_TRUE (empty.complete());
}

TEST (ChannelFrames, WriterRefusesFramesOverTheLimit)
{
    const std::string largest (maxFrameBytes - 1 - 4, 'x'); // type byte and text length
    EXPECT_EQ (FrameWriter (FrameType::log).text (largest).finish().size(), (std::size_t) maxFrameBytes + 4);
    EXPECT_TRUE (FrameWriter (FrameType::log).text (largest + "x").finish().empty());
}

struct SocketPair
{
    SocketPair() { EXPECT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair()
    {
        if (fds[1] >= 0)
            close (fds[1]);
    }

    int fds[2] { -1, -1 };
};

TEST (ChannelSocket, LargeFramesPassWithoutBlockingEitherSide)
{
    SocketPair pair;
    SocketChannel sender (pair.fds[0]);
    SocketChannel receiver (dup (pair.fds[1]));

    const std::string big (20 * 1024 * 1024, 'k');
    ASSERT_TRUE (sender.send (FrameWriter (FrameType::evaluationResult).u64 (1).text ({}).u8 (1).text (big).finish()));
    EXPECT_TRUE (sender.hasUnsentBytes()) << "the socket cannot take 20 MiB at once, and send must not wait";

    std::vector<Frame> frames;
    std::string problem;

    for (int round = 0; round < 10000 && frames.empty(); ++round)
    {
        ASSERT_TRUE (sender.flush());
        ASSERT_TRUE (receiver.receive (1024 * 1024, problem, [&] (const Frame& f) { frames.push_back (f); })) << problem;
    }

    ASSERT_EQ (frames.size(), 1u);
    EXPECT_FALSE (sender.hasUnsentBytes());
    BodyReader body (frames[0].body);
    body.u64();
    body.text();
    body.u8();
    EXPECT_EQ (body.text(), big);
    EXPECT_TRUE (body.complete());
}

TEST (ChannelSocket, EndsOnAnOversizedClaimAndOnClose)
{
    {
        SocketPair pair;
        SocketChannel receiver (pair.fds[0]);
        const auto claim = lengthPrefix (maxFrameBytes + 1) + "\x41";
        ASSERT_EQ (write (pair.fds[1], claim.data(), claim.size()), (ssize_t) claim.size());

        std::string problem;
        EXPECT_FALSE (receiver.receive (1 << 20, problem, [] (const Frame&) { FAIL() << "no frame"; }));
        EXPECT_NE (problem.find ("over the limit"), std::string::npos) << problem;
        EXPECT_FALSE (receiver.receive (1 << 20, problem, [] (const Frame&) {})) << "a failed channel stays ended";
    }
    {
        SocketPair pair;
        SocketChannel receiver (pair.fds[0]);
        const auto frame = FrameWriter (FrameType::ready).finish();
        ASSERT_EQ (write (pair.fds[1], frame.data(), frame.size()), (ssize_t) frame.size());
        close (pair.fds[1]);
        pair.fds[1] = -1;

        int frames = 0;
        std::string problem;
        EXPECT_FALSE (receiver.receive (1 << 20, problem, [&] (const Frame&) { ++frames; }));
        EXPECT_EQ (frames, 1) << "what came before the end is still delivered";
        EXPECT_FALSE (problem.empty());
        EXPECT_FALSE (receiver.send (FrameWriter (FrameType::shutdown).finish()));
    }
}

TEST (LocalOrigin, OnlyExactlyTheLocalOriginIsServed)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "kestrune://app", "/" },
        { "kestrune://app/", "/" },
        { "kestrune://app/index.html", "/index.html" },
        { "kestrune://app/js/h.js?v=1", "/js/h.js?v=1" }, // the query passes through to the folder's reader
        { "kestrune://app?x=1", "/?x=1" },
        { "kestrune://app#top", "/#top" },
        { "kestrune://app-secrets/x", std::nullopt },
        { "kestrune://app.evil/x", std::nullopt },
        { "kestrune://app:80/x", std::nullopt },
        { "kestrune://application/x", std::nullopt },
        { "kestrune://ap/x", std::nullopt },
        { "kestrune://other/app/x", std::nullopt },
        { "https://app/x", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& [address, path] : cases)
        EXPECT_EQ (localRequestPath (address), path) << address;
}
// The origin that the scripts' check compares with a page's location.origin.
TEST (AppOrigin, AddressesGiveTheOriginAPageReports)
{
    const std::pair<const char*, const char*> cases[] = {
        { "https://App.Example.com/index.html?x#y", "https://app.example.com" },
        { "https://app.example.com:443/", "https://app.example.com" },
        { "http://app.example.com:80", "http://app.example.com" },
        { "https://app.example.com:8443/a", "https://app.example.com:8443" },
        { "http://user:secret@app.example.com/", "http://app.example.com" },
        { "http://[::1]:8080/x", "http://[::1]:8080" },
        { "kestrune://app/", "kestrune://app" },
        { "https://choc.localhost/", "https://choc.localhost" },
        { "about:blank", nullptr },
        { "data:text/html,<p>", nullptr },
        { "file:///home/user/index.html", nullptr },
        { "https:///nohost", nullptr },
        { "https://app.example.com:80x/", nullptr },
        { "https://app\".example.com/", nullptr },
        { "1https://app.example.com/", nullptr },
    };

    for (const auto& [address, origin] : cases)
        EXPECT_EQ (addressOrigin (address), origin != nullptr ? std::optional<std::string> (origin) : std::nullopt) << address;

    EXPECT_EQ (appOriginCheck ("kestrune://app").find ('\n'), std::string::npos) << "a line break would move the script's line numbers";
}
} // namespace
