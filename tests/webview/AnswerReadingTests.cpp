// A page's answer of megabytes reaches its completion already read: reading its JSON is the
// channel thread's work, so the message thread allocates next to nothing for it, however many
// values it holds. Counted in allocations, which the machine's load does not change.
#include "WebViewTestSupport.h"

#include "support/AllocationCount.h"

using namespace kestrune::webview_test;
using namespace kestrune::testing_support;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

TEST (WebViewAnswers, AreReadOffTheMessageThread)
{
    Site site;
    site.pages["/index.html"] = "<html><body></body></html>";
    auto view = makeReadyView (site);

    // Each value would cost the message thread several allocations to read (about 400,000 in
    // all); megabytes of answer take WebKit a while on a busy machine.
    constexpr int values = 100000;
    const auto script = "Array.from ({ length: " + std::to_string (values) + " }, (_, i) => ({ port: 'p' + i, channel: i % 16 }))";

    startCountingAllocations();
    const auto answer = evaluate (*view, script, 300000);
    const auto allocations = stopCountingAllocations();

    ASSERT_TRUE (answer.error.empty()) << answer.error;
    ASSERT_TRUE (answer.result.isArray());
    EXPECT_EQ (answer.result.size(), values);
    EXPECT_EQ (answer.result[values - 1]["port"].toString(), "p" + juce::String (values - 1));
    EXPECT_LT (allocations, 20000) << "the message thread read the answer";
}
} // namespace
