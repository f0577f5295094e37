// What reading a page's route list costs, counted in allocations: the routes past the ones
// served must cost none, however many there are.
#include "processor/OutputRoutes.h"
#include "support/AllocationCount.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrune;
using namespace kestrune::testing_support;

namespace
{
juce::String routeList (int count)
{
    std::string text ("[");
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "" : ",") + std::string ("{\"type\":3,\"outputPortId\":\"p") + std::to_string (i) + "\",\"channel\":"
              + std::to_string (i % 16) + ",\"octave\":48}";
    return juce::String::fromUTF8 ((text + "]").c_str());
}

long allocationsToRead (const juce::String& routes)
{
    startCountingAllocations();
    const auto configs = readOutputConfigs (routes);
    const auto allocations = stopCountingAllocations();
    EXPECT_EQ (configs.size(), maxOutputRoutes);
    return allocations;
}
} // namespace

TEST (RouteReadingCost, RoutesPastTheCapAreCheckedWithoutAllocating)
{
    processScratchFolder();
    allocationsToRead (routeList (maxOutputRoutes + 1)); // the diagnostic log's first line opens it

    const auto justPast = allocationsToRead (routeList (maxOutputRoutes + 1));
    const auto farPast = allocationsToRead (routeList (100 * maxOutputRoutes));
    EXPECT_EQ (farPast, justPast) << "allocations grow with the routes that are not read";

    // Checked all the same: a fault in the last entry refuses the whole list.
    const auto broken = routeList (100 * maxOutputRoutes).dropLastCharacters (1) + ",{\"type\":3,}]";
    EXPECT_TRUE (readOutputConfigs (broken).isEmpty());
}
