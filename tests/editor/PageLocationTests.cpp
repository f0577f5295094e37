/*
 * Tests how the plug-in picks the URL of its web page. Only the exact text "1" forces the remote
 * page, which then gets a "?v=" query of the current milliseconds. Otherwise the lookup starts
 * from the module file: a page under Contents/Resources above the module's folder wins, then a
 * WebApp copy beside the module, and with neither it falls back to the remote address with
 * "?fallback=1&v=". ModuleTree builds such a tree in a temporary folder for each test and deletes
 * it afterwards.
 */
#include "support/TestEnvironment.h"
#include "webbridge/PageLocation.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
// A fixed time, so fallback URLs can be compared as exact strings ending in "v=1765650000123".
constexpr std::int64_t now = 1765650000123;

// The tree's folder name: the space and the letters beyond ASCII are on purpose.
const juce::String treeName = juce::String::fromUTF8 ("kestrune page location Zo\xC3\xAB \xE2\x9C\x93");

// A module file inside a bundle-like tree: <root>/Contents/x86_64-linux/Kestrune.so.
struct ModuleTree
{
    // Only the unique path is used; creating moduleFolder in the constructor makes root and
    // Contents as parents, and the destructor removes the whole tree.
    juce::TemporaryFile folder { treeName };
    juce::File root = folder.getFile();
    juce::File moduleFolder = root.getChildFile ("Contents/x86_64-linux");
    juce::File module = moduleFolder.getChildFile ("Kestrune.so");
    juce::File resourcesPage = root.getChildFile ("Contents/Resources/WebApp/index.html");
    juce::File besidePage = moduleFolder.getChildFile ("WebApp/index.html");

    ModuleTree() { moduleFolder.createDirectory(); }
    ~ModuleTree() { root.deleteRecursively(); }

    // File::create makes missing parent folders, so a page can be placed without creating its
    // WebApp folder first.
    static void makeFile (const juce::File& file) { ASSERT_TRUE (file.create().wasOk()); }
    juce::String url() const { return localWebAppUrlFor (module.getFullPathName(), now); }
};

// A page file's URL: "file://" and its absolute path, Windows backslashes as slashes (a
// Windows path thus gives "file://C:/...").
juce::String fileUrl (const juce::File& file)
{
    return "file://" + file.getFullPathName().replaceCharacter ('\\', '/');
}
} // namespace

TEST (PageLocation, OnlyExactlyOneForcesTheRemotePage)
{
    EXPECT_TRUE (forcesRemotePage (std::string ("1")));
    for (const char* value : { "0", "01", "true", "yes", "1 ", " 1", "" })
        EXPECT_FALSE (forcesRemotePage (std::string (value))) << "'" << value << "'";
    EXPECT_FALSE (forcesRemotePage (std::nullopt));
}

TEST (PageLocation, ForcedRemotePageCarriesTheTime)
{
    testing_support::setVariable ("OV_REMOTE_UI", "1");
    const auto url = choosePageUrl();
    testing_support::unsetVariable ("OV_REMOTE_UI");

    const auto prefix = remoteWebAppAddress() + "?v=";
    ASSERT_TRUE (url.startsWith (prefix)) << url;
    const auto millis = url.fromFirstOccurrenceOf (prefix, false, false);
    // The time must be plain digits with no leading zero.
    EXPECT_TRUE (millis.containsOnly ("0123456789") && ! millis.startsWith ("0")) << url;
    // It must lie within five seconds of the test's own clock.
    EXPECT_NEAR ((double) millis.getLargeIntValue(), (double) juce::Time::currentTimeMillis(), 5000.0);
}

TEST (PageLocation, RemoteAddressIsHttpsWithRootPath)
{
    EXPECT_TRUE (remoteWebAppAddress().startsWith ("https://"));
    EXPECT_TRUE (remoteWebAppAddress().endsWith ("/"));
    EXPECT_EQ (remoteWebAppAddress().fromFirstOccurrenceOf ("https://", false, false).indexOfChar ('/'),
               remoteWebAppAddress().length() - 9);
}

TEST (PageLocation, ResourcesAboveTheModuleFolderWinsOverTheCopyBesideIt)
{
    ModuleTree tree;
    ModuleTree::makeFile (tree.resourcesPage);
    ModuleTree::makeFile (tree.besidePage);
    EXPECT_EQ (tree.url(), fileUrl (tree.resourcesPage));
}

TEST (PageLocation, CopyBesideTheModuleIsTheSecondChoiceAndKeepsItsName)
{
    ModuleTree tree;
    ModuleTree::makeFile (tree.besidePage);
    EXPECT_EQ (tree.url(), fileUrl (tree.besidePage));
    EXPECT_TRUE (tree.url().contains (treeName));
}

TEST (PageLocation, FolderNamedIndexHtmlDoesNotCountAndFallsBackToRemote)
{
    ModuleTree tree;
    // Folders at both page paths: only an existing file counts as a page.
    ASSERT_TRUE (tree.resourcesPage.createDirectory().wasOk());
    ASSERT_TRUE (tree.besidePage.createDirectory().wasOk());
    EXPECT_EQ (tree.url(), remoteWebAppAddress() + "?fallback=1&v=" + juce::String (now));
}

TEST (PageLocation, NoModuleFileFallsBackToRemote)
{
    EXPECT_EQ (localWebAppUrlFor ({}, now), remoteWebAppAddress() + "?fallback=1&v=" + juce::String (now));
}

TEST (PageLocation, LocalLookupStartsFromThisModulesFile)
{
    // In a test program the code lives in the program itself, wherever it was started from.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getLinkedTarget();
    const auto beside = program.getSiblingFile ("WebApp/index.html");
    const auto url = getLocalWebAppUrl();
    // Which result is right depends on whether a page was placed beside the test program.
    if (beside.existsAsFile())
        EXPECT_EQ (url, fileUrl (beside));
    else
        EXPECT_TRUE (url.startsWith (remoteWebAppAddress() + "?fallback=1&v=")) << url;
}
