/*
 * Turns an evaluationResult frame into an EvaluationAnswer on the channel's thread, parsing its
 * JSON there so the message thread gets a finished value.
 */
#include "webview/EvaluationAnswer.h"

#include "shared/StrictJson.h"

namespace kestrune::web
{
std::unique_ptr<FrameContent> readEvaluationAnswer (channel::Frame& frame)
{
    if (frame.type != channel::FrameType::evaluationResult)
        return nullptr;

    auto answer = std::make_unique<EvaluationAnswer>();
    bool hasJson = false;
    std::string json;

    {
        channel::BodyReader body (frame.body);
        answer->id = body.u64();
        answer->error = body.text();
        hasJson = body.u8() != 0;
        json = body.text();

        // A malformed body returns here before anything takes the frame's body.
        if (! body.complete())
            return nullptr;
    }

    // Swapping with an empty string releases the body's buffer, which a clear() could keep.
    std::string().swap (frame.body);

    // Without the flag byte, value stays void.
    if (hasJson)
        answer->value = readStrictJson (json).value;

    return answer;
}
} // namespace kestrune::web
