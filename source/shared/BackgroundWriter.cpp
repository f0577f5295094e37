#include "shared/BackgroundWriter.h"

#include "shared/DiagLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <memory>
#include <thread>

#ifdef __linux__
 #include <pthread.h>
#endif

namespace kestrune
{
namespace BackgroundWriter
{
namespace
{
// The queue is two rings of bytes in static storage, so handing over never allocates:
// one for lines, one for everything else (device sends), so that a flood of lines (an
// offline render, say) never takes the room of a note change. Each entry is a header
// followed by its payload, both in steps of 32 bytes. Producers reserve space with a
// compare-and-swap on the ring's `reserved`, copy, number the entry from one counter of
// both rings, then publish the header's state; the one consumer (whoever holds
// drainMutex) runs the entries of both rings in the order of their numbers and frees them
// by advancing each ring's `released`. An entry that would cross the ring's end is
// preceded by a padding entry that fills the rest of the ring.
constexpr std::size_t ringBytes = std::size_t (1) << 22;
constexpr std::size_t step = 32;
constexpr std::size_t largestPayload = 64 * 1024;

enum : std::uint32_t
{
    empty = 0,
    ready = 1,
    padding = 2,
};

struct Header
{
    std::uint32_t state;
    std::uint32_t size;
    Job job;
    void* context;
    std::uint64_t order;
};
static_assert (sizeof (Header) == step);

struct Ring
{
    alignas (64) unsigned char bytes[ringBytes];
    std::atomic<std::uint64_t> reserved { 0 };
    std::atomic<std::uint64_t> released { 0 };

    Header* headerAt (std::uint64_t position) { return reinterpret_cast<Header*> (bytes + position % ringBytes); }
    bool isEmpty() const
    {
        return released.load (std::memory_order_relaxed) == reserved.load (std::memory_order_relaxed);
    }
};

Ring lineRing, sendRing;
std::atomic<std::uint64_t> nextOrder { 0 };

Ring& ringFor (JobKind kind) { return kind == JobKind::line ? lineRing : sendRing; }
bool bothRingsEmpty() { return lineRing.isEmpty() && sendRing.isEmpty(); }

std::atomic<std::uint64_t> droppedByKind[3] {};
std::atomic<std::uint64_t> droppedInTotal { 0 };

std::mutex drainMutex;
thread_local bool audioThread = false;
thread_local bool draining = false;

constexpr std::size_t roundUp (std::size_t bytes) { return (bytes + step - 1) / step * step; }

bool enqueue (Ring& ring, Job job, void* context, const void* payload, std::size_t size) noexcept
{
    if (size > largestPayload)
        return false;

    const std::size_t entryBytes = step + roundUp (size);
    std::uint64_t start = ring.reserved.load (std::memory_order_relaxed);
    std::size_t paddingBytes = 0;

    for (;;)
    {
        const std::size_t offset = (std::size_t) (start % ringBytes);
        paddingBytes = offset + entryBytes > ringBytes ? ringBytes - offset : 0;
        const std::uint64_t end = start + paddingBytes + entryBytes;
        if (end - ring.released.load (std::memory_order_acquire) > ringBytes)
            return false;
        if (ring.reserved.compare_exchange_weak (start, end, std::memory_order_relaxed))
            break;
    }

    if (paddingBytes > 0)
    {
        __atomic_store_n (&ring.headerAt (start)->state, (std::uint32_t) padding, __ATOMIC_RELEASE);
        start += paddingBytes;
    }

    auto* header = ring.headerAt (start);
    header->size = (std::uint32_t) size;
    header->job = job;
    header->context = context;
    header->order = nextOrder.fetch_add (1, std::memory_order_relaxed);
    if (size > 0)
        std::memcpy (header + 1, payload, size);
    __atomic_store_n (&header->state, (std::uint32_t) ready, __ATOMIC_RELEASE);
    return true;
}

void reportDrops()
{
    std::uint64_t counts[3];
    for (int i = 0; i < 3; ++i)
        counts[i] = droppedByKind[i].exchange (0, std::memory_order_relaxed);
    if (counts[0] + counts[1] + counts[2] == 0)
        return;

    char text[200];
    const int length = std::snprintf (text, sizeof (text),
                                      "[Kestrune] audio-thread queue full: dropped %llu log lines, %llu MIDI messages, "
                                      "%llu shared-record updates",
                                      (unsigned long long) counts[0], (unsigned long long) counts[1],
                                      (unsigned long long) counts[2]);
    writeDiagLine (diagElapsedMs(), text, (std::size_t) length);
}

// The one job kept merged by its owner, and whether it is due.
std::atomic<Job> mergedJob { nullptr };
std::atomic<void*> mergedContext { nullptr };
std::atomic<bool> mergedDue { false };

void runMergedIfDue()
{
    if (! mergedDue.exchange (false, std::memory_order_acq_rel))
        return;
    if (const auto job = mergedJob.load (std::memory_order_acquire))
        job (mergedContext.load (std::memory_order_acquire), nullptr, 0);
}

// While this thread runs jobs, what they write themselves is written directly.
struct ScopedDraining
{
    ScopedDraining() noexcept { draining = true; }
    ~ScopedDraining() { draining = false; }
};

// Where the consumer stands in one ring during a drain.
struct Cursor
{
    Ring& ring;
    std::uint64_t position = ring.released.load (std::memory_order_relaxed);
    const std::uint64_t end = ring.reserved.load (std::memory_order_acquire);

    // Gives back the entry at the position and moves past it. The whole entry goes back to
    // zero, not only its state: a later entry's header may begin anywhere in it, and until
    // that entry is written the bytes there must read as empty rather than as a leftover
    // payload that looks like a finished job.
    void release (std::size_t entryBytes)
    {
        std::memset (static_cast<void*> (ring.headerAt (position)), 0, entryBytes);
        position += entryBytes;
        ring.released.store (position, std::memory_order_release);
    }

    // The next job ready to run, past any padding; null when none is (the rest of the ring
    // may be reserved but not yet written, and waits for the next drain).
    Header* next()
    {
        while (position < end)
        {
            auto* header = ring.headerAt (position);
            const auto state = __atomic_load_n (&header->state, __ATOMIC_ACQUIRE);
            if (state == ready)
                return header;
            if (state != padding)
                return nullptr;
            release (ringBytes - (std::size_t) (position % ringBytes));
        }
        return nullptr;
    }
};

// Runs queued jobs of both rings in the order they were queued, at most maxJobs of them;
// false when none was left. Caller holds drainMutex and a ScopedDraining.
bool drainLocked (std::uint64_t maxJobs = ~std::uint64_t (0))
{
    Cursor lines { lineRing }, sends { sendRing };
    const bool hadJobs = lines.position < lines.end || sends.position < sends.end;

    for (std::uint64_t jobs = 0; jobs < maxJobs; ++jobs)
    {
        auto* line = lines.next();
        auto* send = sends.next();
        if (line == nullptr && send == nullptr)
            break;

        auto& cursor = send == nullptr || (line != nullptr && line->order < send->order) ? lines : sends;
        auto* header = &cursor == &lines ? line : send;
        header->job (header->context, header + 1, header->size);
        cursor.release (step + roundUp (header->size));
    }

    runMergedIfDue();
    reportDrops();
    return hadJobs;
}

// Blocks the audio thread has begun; it only counts, so the background thread can tell
// whether audio is running without the audio thread calling the system.
std::atomic<std::uint64_t> audioBlocksBegun { 0 };

// Wakes the background thread early: its stop, or a job another thread queued behind a backlog.
std::mutex wakeMutex;
std::condition_variable wakeSignal;
bool wakeRequested = false;

void wakeWorker()
{
    {
        const std::lock_guard<std::mutex> lock (wakeMutex);
        wakeRequested = true;
    }
    wakeSignal.notify_one();
}

bool hasWork()
{
    return ! bothRingsEmpty() || mergedDue.load (std::memory_order_relaxed)
           || droppedByKind[0].load (std::memory_order_relaxed) + droppedByKind[1].load (std::memory_order_relaxed)
                      + droppedByKind[2].load (std::memory_order_relaxed)
                  != 0;
}

// The background thread. The audio thread may not wake it (that would be a system call),
// so while audio runs it looks at the queue every few milliseconds; once no block has
// begun for a while it looks much less often, which bounds how late the first job after
// a pause is written. Other threads never wait for it: they run their jobs themselves or
// wake it when they queue behind a backlog.
class Worker
{
public:
    Worker() : thread ([this] { loop(); })
    {
#ifdef __linux__
        // Named before start() returns, so that a look at the process's threads finds it.
        pthread_setname_np (thread.native_handle(), "kestrune-writer");
#endif
    }

    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> lock (wakeMutex);
            stopping = true;
        }
        wakeSignal.notify_all();
        thread.join();
    }

private:
    static constexpr auto pollWhileAudioRuns = std::chrono::milliseconds (5);
    static constexpr auto pollWhileAudioPauses = std::chrono::milliseconds (50);
    static constexpr auto pauseAfter = std::chrono::seconds (1);

    void loop()
    {
        auto blocksSeen = audioBlocksBegun.load (std::memory_order_relaxed);
        auto lastBlockSeenAt = std::chrono::steady_clock::now() - pauseAfter;

        std::unique_lock<std::mutex> lock (wakeMutex);
        for (;;)
        {
            const auto now = std::chrono::steady_clock::now();
            const auto blocks = audioBlocksBegun.load (std::memory_order_relaxed);
            if (blocks != blocksSeen)
            {
                blocksSeen = blocks;
                lastBlockSeenAt = now;
            }
            const auto poll = now - lastBlockSeenAt < pauseAfter ? pollWhileAudioRuns : pollWhileAudioPauses;
            if (wakeSignal.wait_for (lock, poll, [this] { return stopping || wakeRequested; }) && stopping)
                return;
            wakeRequested = false;

            if (! hasWork())
                continue;
            lock.unlock();
            // In batches, so a thread that needs the queue never waits for a long backlog.
            for (bool more = true; more;)
            {
                const std::lock_guard<std::mutex> drainLock (drainMutex);
                const ScopedDraining scope;
                more = drainLocked (256);
            }
            lock.lock();
        }
    }

    bool stopping = false;
    std::thread thread;
};
} // namespace

ScopedAudioThread::ScopedAudioThread() noexcept : previous (audioThread) { audioThread = true; }
ScopedAudioThread::~ScopedAudioThread() { audioThread = previous; }

bool isAudioThread() noexcept { return audioThread; }

void audioBlockBegins() noexcept { audioBlocksBegun.fetch_add (1, std::memory_order_relaxed); }

bool run (Job job, void* context, const void* payload, std::size_t size, JobKind kind) noexcept
{
    if (audioThread)
    {
        if (enqueue (ringFor (kind), job, context, payload, size))
            return true;
        droppedByKind[(int) kind].fetch_add (1, std::memory_order_relaxed);
        droppedInTotal.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // A job that itself writes (a record update printing its line) writes directly.
    if (draining)
    {
        job (context, payload, size);
        return true;
    }

    // Behind a backlog, a job that carries its own data joins the queue instead of waiting
    // for the backlog to be written (the caller may hold a lock the audio thread tries);
    // when the queue is full it makes room a few jobs at a time.
    const bool backlog = ! bothRingsEmpty();
    if (backlog && payload != nullptr)
    {
        if (enqueue (ringFor (kind), job, context, payload, size))
        {
            wakeWorker();
            return true;
        }
        // A full queue is a flood of lines; one more line is not worth waiting for.
        if (kind == JobKind::line)
        {
            droppedByKind[(int) kind].fetch_add (1, std::memory_order_relaxed);
            droppedInTotal.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
    }

    const std::lock_guard<std::mutex> lock (drainMutex);
    const ScopedDraining scope;
    if (payload != nullptr)
        while (drainLocked (64))
            if (enqueue (ringFor (kind), job, context, payload, size))
                return true;

    drainLocked();
    job (context, payload, size);
    return true;
}

void runMerged (Job job, void* context) noexcept
{
    mergedContext.store (context, std::memory_order_release);
    mergedJob.store (job, std::memory_order_release);
    mergedDue.store (true, std::memory_order_release);
    if (audioThread || draining)
        return;

    const std::lock_guard<std::mutex> lock (drainMutex);
    const ScopedDraining scope;
    drainLocked();
}

namespace
{
// Made at the first start, after what the jobs write to, so that at exit it goes first.
struct WorkerSlot
{
    std::mutex mutex;
    int users = 0;
    std::unique_ptr<Worker> worker;
};

WorkerSlot& workerSlot()
{
    static WorkerSlot slot;
    return slot;
}
} // namespace

void start()
{
    auto& slot = workerSlot();
    const std::lock_guard<std::mutex> lock (slot.mutex);
    if (slot.users++ == 0)
        slot.worker = std::make_unique<Worker>();
}

void stop()
{
    std::unique_ptr<Worker> ending;
    {
        auto& slot = workerSlot();
        const std::lock_guard<std::mutex> lock (slot.mutex);
        if (slot.users > 0 && --slot.users == 0)
            ending = std::move (slot.worker);
    }
    ending.reset();
    flush();
}

void flush()
{
    if (draining)
        return;
    const std::lock_guard<std::mutex> lock (drainMutex);
    const ScopedDraining scope;
    drainLocked();
}

std::uint64_t droppedJobCount() noexcept
{
    return droppedInTotal.load (std::memory_order_relaxed);
}
} // namespace BackgroundWriter
} // namespace kestrune
