#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune
{
// Work that the audio thread must not do itself (file writes, debug output, shared-record
// writes, device sends) is handed to one background thread of the process, in order.
//
// On the audio thread a job is copied into a preallocated queue without allocating,
// locking or calling the system; a job that does not fit is dropped and counted, and the
// background thread reports the count as one diagnostic line. Lines queue apart from
// device sends, so no number of lines takes a send's room; work that is merged rather
// than queued (shared-record updates from the audio thread) needs no room at all. On any
// other thread the job runs after everything queued before it, so each kind of output keeps the order in
// which it was raised: at once when nothing is queued, otherwise (when it carries its data
// as payload) by joining the queue, so the caller never waits for a backlog; a line that
// finds the queue full is dropped and counted as on the audio thread, while a device send
// or a record update waits for room. flush() waits until all of it is written.
namespace BackgroundWriter
{
// Runs on the background thread (or on the calling thread off the audio thread) with a
// copy of the payload. A job must not wait for the audio thread.
using Job = void (*) (void* context, const void* payload, std::size_t size);

// What a dropped job was, for the report.
enum class JobKind
{
    line,       // a diagnostic-log or debug-output line
    midiMessage,
    recordUpdate,
};

// Marks the calling thread as the audio thread for the lifetime of the object.
class ScopedAudioThread
{
public:
    ScopedAudioThread() noexcept;
    ~ScopedAudioThread();
    ScopedAudioThread (const ScopedAudioThread&) = delete;
    ScopedAudioThread& operator= (const ScopedAudioThread&) = delete;

private:
    bool previous;
};

bool isAudioThread() noexcept;

// Called by the audio thread at the start of every block, whether or not the block has work:
// while blocks begin, the background thread looks at the queue every few milliseconds, so
// what a block queues leaves soon after it. Only counts; no system call.
void audioBlockBegins() noexcept;

// Hands a job over (audio thread) or runs it in order (any other thread). False when the
// job was dropped because the queue was full.
bool run (Job job, void* context, const void* payload, std::size_t size, JobKind kind) noexcept;

// Runs a job that needs no payload; the context must outlive the job.
inline bool run (Job job, void* context, JobKind kind) noexcept { return run (job, context, nullptr, 0, kind); }

// Work whose owner keeps it merged rather than queued (the latest value wins): the owner
// stores it where the job finds it, then calls this, and the writer runs the job (without
// payload) at its next drain. It needs no room in the queue, so it is never dropped. On
// the audio thread it only marks the job due; elsewhere the job runs before this returns
// (inside a running job: at the end of the drain). One such job per process.
void runMerged (Job job, void* context) noexcept;

// The background thread runs from the first start() to the matching last stop(), which
// writes what is still queued. A module unloaded by its host has stopped it by then: on
// Windows a thread cannot be joined while the module is being unloaded. Not for the audio
// thread.
void start();
void stop();

// Runs every job queued so far before returning. Not for the audio thread.
void flush();

// Jobs dropped so far, of every kind (tests).
std::uint64_t droppedJobCount() noexcept;
} // namespace BackgroundWriter
} // namespace kestrune
