#pragma once

#include "webview/ChannelThread.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kestrune::web
{
// The web view program's answer to one evaluation, read from its frame on the channel's
// thread: a page's answer may be megabytes of JSON, which the message thread must not read.
// The value is made there and handed over whole with the frame; nothing else holds it.
struct EvaluationAnswer : FrameContent
{
    std::uint64_t id = 0;
    std::string error;
    juce::var value; // void when the result had no JSON form, or its JSON was not read
};

// The answer in an evaluationResult frame, whose body it takes; null for any other frame and
// for a malformed one, whose body is left as it was. A FrameReader for ChannelThread.
std::unique_ptr<FrameContent> readEvaluationAnswer (channel::Frame& frame);
} // namespace kestrune::web
