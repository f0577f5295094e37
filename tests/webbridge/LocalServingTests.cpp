/*
 * Tests fetchResource, getMimeType and makeFetchResourceLambda against a page folder built fresh
 * in a temporary directory for each test. SetUp writes the files the cases need and then drains
 * the plug-in log, so each test sees only the lines its own requests write; TearDown removes the
 * whole tree. Requests that must fail are checked for the missing result and, where the log is
 * compared, for the exact line naming the path as received and as joined to the folder.
 */
#include "support/FileLinks.h"
#include "support/PluginLogCapture.h"

#include "platform/Environment.h"
#include "webbridge/LocalServing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>

using namespace kestrune;

using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace
{
// The page folder lies below a folder whose name is not ASCII; on Windows its path has a
// drive letter and backslashes, as the editor derives it from the page's address.
class LocalServingTest : public ::testing::Test
{
protected:
    fs::path base; // removed afterwards
    fs::path root; // holds the page folder and a file beside it
    std::string folder;

    void SetUp() override
    {
        // A random suffix keeps test processes running in parallel from sharing a folder.
        base = fs::temp_directory_path() / ("kestrune-serving-" + std::to_string (std::random_device {}()));
        // The folder name is non-ASCII UTF-8 passed through u8path. secret.txt is later written
        // beside WebApp, outside the served folder.
        root = base / fs::u8path ("Seiten f\xC3\xBCr Zo\xC3\xAB \xE2\x9C\x93");
        fs::create_directories (root);
        folder = (root / "WebApp").u8string();
        write ("WebApp/index.html", "<html></html>");
        write ("WebApp/assets/app.MJS", "export {};");
        write ("WebApp/LICENSE", "licence text");
        // empty.js has zero length, and the not-found test expects it to be refused.
        write ("WebApp/empty.js", "");
        write ("WebApp/a%20b.css", "p{}");
        // The explicit length keeps the zero byte, where the literal would otherwise end. The CR
        // LF pair shows whether any text-mode conversion happened.
        write ("WebApp/bytes.bin", std::string ("\0\x01\xFF\r\n", 5));
        write ("secret.txt", "outside");
        // A directory named like a script must not be served as a file.
        fs::create_directories (root / "WebApp" / "folder.js");
        // Drains the lines of earlier tests, so the checks see only this test's requests.
        PluginLogCapture::takeNewLines();
    }

    void TearDown() override { testing_support::removeTree (base); }

    // A request path as the log shows it joined to the folder: with this system's separators.
    std::string inFolder (std::string requestPath) const
    {
        // On Windows '/' becomes the separator that the log uses, so /assets/x.js is expected as
        // folder\assets\x.js.
        std::replace (requestPath.begin(), requestPath.end(), '/', platform::pathSeparator());
        return folder + requestPath;
    }

    static void link (const fs::path& target, const fs::path& linkPath)
    {
        const auto problem = testing_support::makeLink (target, linkPath);
        // An ASSERT inside a helper returns only from link, so the calling test goes on after a
        // failed link.
        ASSERT_TRUE (problem.empty()) << problem;
    }

    void write (const std::string& relativePath, const std::string& contents)
    {
        const auto path = root / relativePath;
        fs::create_directories (path.parent_path());
        // Binary mode writes the bytes unchanged, keeping the CR LF in bytes.bin.
        std::ofstream (path, std::ios::binary) << contents;
    }

    static std::string text (const kestrune::web::WebView::Options::Resource& resource)
    {
        // Builds the string from the bytes, so embedded zeros are kept.
        return { resource.data.begin(), resource.data.end() };
    }
};

TEST_F (LocalServingTest, RootRequestServesIndexAndLogsTheRequestAsReceived)
{
    const auto resource = fetchResource (folder, "/");
    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (text (*resource), "<html></html>");
    EXPECT_EQ (resource->mimeType, "text/html");
    // An empty request is served like "/". The log shows each request exactly as received, which
    // is why the second entry has two spaces.
    EXPECT_TRUE (fetchResource (folder, "").has_value());
    EXPECT_THAT (PluginLogCapture::takeNewLines(), ElementsAre ("fetchResource: / (text/html, 13 bytes)",
                                                                "fetchResource:  (text/html, 13 bytes)"));
}

// A query or fragment (cache busting: "app.js?v=3") is not part of the file name.
TEST_F (LocalServingTest, FilesAreServedWholeWithTheirMimeType)
{
    struct Case { const char* path; const char* contents; const char* mimeType; };
    // The file on disk is literally named a%20b.css, so the request must match without
    // percent-decoding. LICENSE has no extension and gets application/octet-stream. Everything
    // from the first ? or # on is cut before the lookup: /a%20b.css?x=1#y?z serves a%20b.css, and
    // ?only serves the index.
    const Case cases[] = {
        { "/assets/app.MJS", "export {};", "application/javascript" },
        { "/LICENSE", "licence text", "application/octet-stream" },
        { "/a%20b.css", "p{}", "text/css" },
        { "/assets/app.MJS?v=1", "export {};", "application/javascript" },
        { "/assets/app.MJS#top", "export {};", "application/javascript" },
        { "/a%20b.css?x=1#y?z", "p{}", "text/css" },
        { "/?cache=2", "<html></html>", "text/html" },
        { "?only", "<html></html>", "text/html" },
    };
    for (const auto& c : cases)
    {
        const auto resource = fetchResource (folder, c.path);
        ASSERT_TRUE (resource.has_value()) << c.path;
        EXPECT_EQ (text (*resource), c.contents);
        EXPECT_EQ (resource->mimeType, c.mimeType);
    }

    const auto binary = fetchResource (folder, "/bytes.bin");
    ASSERT_TRUE (binary.has_value());
    // Comparing bytes rather than text checks that the zero, 0xFF and CR LF bytes arrive
    // unchanged.
    EXPECT_EQ (binary->data, (std::vector<std::uint8_t> { 0, 1, 0xFF, '\r', '\n' }));
}

TEST_F (LocalServingTest, MissingEmptyFolderAndEscapingRequestsAreNotFound)
{
    // Backslashes separate on Windows, a drive letter or device name has no meaning inside
    // the folder; elsewhere these are just names that are not there.
    const char* paths[] = { "/missing.js", "/empty.js", "/folder.js", "/../secret.txt", "/assets/../../secret.txt",
                            "/..", "/a%20b.css/..", "/missing.js?index.html", "/..\\secret.txt",
                            "/assets\\..\\..\\secret.txt", "\\..\\secret.txt", "/C:/Windows/win.ini",
                            "/C:\\Windows\\win.ini", "//localhost/C$/Windows/win.ini" };
    // Each path names nothing, an empty file or a directory, or leads out of the folder, and each
    // must be refused.
    for (const auto* path : paths)
        EXPECT_FALSE (fetchResource (folder, path).has_value()) << path;
    // The length 17 includes an embedded zero after /index.html. The request must be refused as a
    // whole, not cut short at the zero and served.
    EXPECT_FALSE (fetchResource (folder, std::string ("/index.html\0/../x", 17)).has_value());

    const auto log = PluginLogCapture::takeNewLines();
    // One log line is expected per refused request: the fourteen listed paths plus the one with
    // the zero byte.
    ASSERT_EQ (log.size(), std::size (paths) + 1);
    EXPECT_EQ (log[0], "fetchResource: NOT FOUND: /missing.js -> " + inFolder ("/missing.js"));
    // log[3] belongs to the fourth path. The logged target is the joined path before resolution,
    // so it still holds the '..'.
    EXPECT_EQ (log[3], "fetchResource: NOT FOUND: /../secret.txt -> " + inFolder ("/../secret.txt"));
    EXPECT_TRUE (fetchResource (folder, "/assets/./app.MJS").has_value()) << "a '.' segment stays inside";
}

// Whatever the folder holds, only regular files whose real path lies inside it are served.
// On Windows the links are junctions and symbolic links, under Wine Unix symbolic links
// (support/FileLinks.h).
TEST_F (LocalServingTest, LinksOutOfTheFolderAndSpecialFilesAreNotServed)
{
    const auto webApp = root / "WebApp";
    link (root / "secret.txt", webApp / "outside.txt");
    link (root, webApp / "up");
    write ("WebApp-secrets/x.js", "sibling");
    // WebApp-secrets begins with the same text as WebApp, so this link is refused only by a
    // comparison of whole path components.
    link (root / "WebApp-secrets", webApp / "sibling");
    std::vector<std::string> refused = { "/outside.txt", "/up/secret.txt", "/sibling/x.js" };
#ifdef _WIN32
    // Device names open a device in any folder; the console would wait for input.
    refused.insert (refused.end(), { "/CON", "/nul.js", "/aux", "/COM1.txt" });
    link (webApp / "index.html", webApp / "assets" / "inside.html");
#else
    // A relative link that resolves back inside the folder. Unlike the other links, it must be
    // followed.
    fs::create_symlink ("../index.html", webApp / "assets" / "inside.html");
    fs::create_symlink ("/etc/passwd", webApp / "passwd");
    fs::create_symlink ("/dev/zero", webApp / "zero.js");
    ASSERT_EQ (mkfifo ((webApp / "pipe.js").c_str(), 0600), 0);
    // zero.js points at a device and pipe.js is a named pipe; neither is a regular file, so both
    // must be refused.
    refused.insert (refused.end(), { "/passwd", "/zero.js", "/pipe.js" });
#endif

    for (const auto& path : refused)
    {
        // A named pipe would block the caller in open() until a writer comes.
        auto served = std::async (std::launch::async, [&] { return fetchResource (folder, path).has_value(); });
        // After 30 s the test opens the pipe for writing without waiting. That releases a blocked
        // open(), so get() can return and the test fails instead of hanging.
        if (served.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
        {
            ADD_FAILURE() << path << " blocked";
#ifndef _WIN32
            ::close (::open ((webApp / "pipe.js").c_str(), O_WRONLY | O_NONBLOCK));
#endif
        }
        EXPECT_FALSE (served.get()) << path;
    }

    const auto inside = fetchResource (folder, "/assets/inside.html");
    ASSERT_TRUE (inside.has_value()) << "a link that stays inside is followed";
    EXPECT_EQ (text (*inside), "<html></html>");

    // A page folder reached through a link is itself resolved first.
    link (webApp, root / "linked");
    EXPECT_TRUE (fetchResource ((root / "linked").u8string(), "/index.html").has_value());
}

TEST_F (LocalServingTest, FilesOverTheSizeLimitAreNotReadAtAll)
{
    write ("WebApp/limit.bin", "");
    write ("WebApp/huge.bin", "");
    // limit.bin is exactly maxServedFileBytes and must still be served; huge.bin is 16 times that
    // size.
    fs::resize_file (root / "WebApp" / "limit.bin", maxServedFileBytes);
    fs::resize_file (root / "WebApp" / "huge.bin", 16 * maxServedFileBytes); // sparse: no disk used
    PluginLogCapture::takeNewLines();

    EXPECT_FALSE (fetchResource (folder, "/huge.bin").has_value());
    // The line gives the file size and the limit: 16 × 33554432 = 536870912, which ties the
    // expected text to maxServedFileBytes.
    EXPECT_THAT (PluginLogCapture::takeNewLines(),
                 ElementsAre ("fetchResource: TOO LARGE: /huge.bin -> " + inFolder ("/huge.bin") + " (536870912 bytes, the limit is 33554432)"));
    const auto atLimit = fetchResource (folder, "/limit.bin");
    ASSERT_TRUE (atLimit.has_value());
    EXPECT_EQ (atLimit->data.size(), maxServedFileBytes);
}

TEST (MimeTypes, FollowTheExtensionAfterTheLastDot)
{
    // The extension is matched case-insensitively. With no dot, the whole path is taken, so "html"
    // maps to text/html while "/html" does not. An unknown or empty extension, as in a.tar.gz or
    // "/a.", gives application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        { "/index.html", "text/html" }, { "/a.HTM", "text/html" }, { "/a.js", "application/javascript" },
        { "/a.mjs", "application/javascript" }, { "/a.css", "text/css" }, { "/a.json", "application/json" },
        { "/a.svg", "image/svg+xml" }, { "/a.png", "image/png" }, { "/a.jpg", "image/jpeg" },
        { "/a.JPEG", "image/jpeg" }, { "/favicon.ico", "image/x-icon" }, { "/a.txt", "text/plain" },
        { "/f.woff", "font/woff" }, { "/f.woff2", "font/woff2" }, { "/a.tar.gz", "application/octet-stream" },
        { "/docs.old/readme", "application/octet-stream" }, { "/a.", "application/octet-stream" },
        { "/html", "application/octet-stream" }, { "html", "text/html" },
    };
    for (const auto& [path, mimeType] : cases)
        EXPECT_EQ (getMimeType (path), mimeType) << path;
}

TEST_F (LocalServingTest, CallableKeepsItsOwnCopyOfTheFolder)
{
    auto pageFolder = folder;
    const auto callback = makeFetchResourceLambda (pageFolder);
    // Changing the string after the lambda is made, then calling a copy of the lambda, shows that
    // the folder was captured by value.
    pageFolder = "/nowhere";
    const auto copy = callback;
    ASSERT_TRUE (copy ("/LICENSE").has_value());
    EXPECT_EQ (text (*copy ("/LICENSE")), "licence text");
}
} // namespace
