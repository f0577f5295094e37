#pragma once

namespace kestrune
{
struct WebViewWrapper;

// The program's side of the page channel: every 33 ms the editor asks the page to drain
// window.__pluginMsgQueue; the answer is handed to handlePollResult (PageMessages.h).
// Everything here runs on the message thread.

// A drain unanswered for this long no longer holds up the next one (its answer, should it
// still come, is handled all the same).
inline constexpr double drainAnswerTimeLimitMs = 2000.0;

// Every this many polls of one view, its page is drained whether or not it said that a
// record waits, for records that a page put into its queue some other way.
inline constexpr int pollsPerPeriodicDrain = 90;

// One poll, skipped while the previous drain is unanswered (up to drainAnswerTimeLimitMs):
// the first poll of the process also runs a "1+1" smoke test and reinjects the message
// shims; every 90th poll of the process runs the diagnostic script.
void pollWebViewMessages (WebViewWrapper* wrapper);

// What one poll asks of the page besides the drain. Counts the poll process-wide.
struct PollSteps
{
    int pollCount = 0;
    bool runSmokeTest = false;
    bool injectShim = false;
    bool runDiagnostic = false;
};
PollSteps beginPoll();
} // namespace kestrune
