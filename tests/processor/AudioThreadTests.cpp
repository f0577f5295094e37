// What the audio thread does in processBlock, counted: heap calls through an interposed
// malloc family, and system calls through a seccomp filter that traps every one made by
// the measuring thread, a lock wait (futex) included (vDSO clock reads are not system calls).
#include "ProcessorTestSupport.h"
#include "shared/BackgroundWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

using namespace kestrune;

extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
thread_local bool countingHeap = false;
thread_local int heapCalls = 0;

std::atomic<int> trappedSystemCalls { 0 };
std::atomic<long> firstTrappedNumber { -1 };
} // namespace

extern "C" void* malloc (std::size_t size)
{
    if (countingHeap)
        ++heapCalls;
    return __libc_malloc (size);
}
extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (countingHeap)
        ++heapCalls;
    return __libc_calloc (count, size);
}
extern "C" void* realloc (void* pointer, std::size_t size)
{
    if (countingHeap)
        ++heapCalls;
    return __libc_realloc (pointer, size);
}
extern "C" void free (void* pointer)
{
    if (countingHeap && pointer != nullptr)
        ++heapCalls;
    __libc_free (pointer);
}

namespace
{
// The trapped call is not made. A lock wait (futex) is told the lock word changed, so the
// lock tries again instead of giving up the process; any other call fails.
void onTrappedSystemCall (int, siginfo_t* info, void* context)
{
    long expected = -1;
    firstTrappedNumber.compare_exchange_strong (expected, (long) info->si_syscall);
    ++trappedSystemCalls;
    static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RAX] = info->si_syscall == SYS_futex ? -EAGAIN : -ENOSYS;
}

// Traps every system call of this thread. Only the return from the trap's own handler is let
// through: the thread never ends (see countOnAudioThread), so its end needs nothing.
bool trapSystemCallsOfThisThread()
{
    sock_filter program[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned) offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter { (unsigned short) (sizeof (program) / sizeof (program[0])), program };
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

struct Counts
{
    bool trapped = false;
    int heapCalls = 0;
    int systemCalls = 0;
    long firstSystemCall = -1;
};

// Runs the blocks on a thread of their own, as a host's audio thread would. Ending a thread
// takes system calls (freeing its stack, waking a join), so the filtered thread hands over
// its counts and then spins without any until the process ends; this program runs each test
// in a process of its own.
Counts countOnAudioThread (const std::function<void()>& blocks)
{
    struct sigaction action {};
    action.sa_sigaction = onTrappedSystemCall;
    action.sa_flags = SA_SIGINFO;
    sigaction (SIGSYS, &action, nullptr);
    trappedSystemCalls = 0;
    firstTrappedNumber = -1;

    static std::atomic<bool> neverSet { false };
    std::atomic<bool> counted { false };
    Counts counts;
    std::thread audio ([&]
    {
        free (malloc (1)); // the thread's own heap set-up, which a host's thread has long done
        const bool trapped = trapSystemCallsOfThisThread();
        counts.trapped = trapped;
        countingHeap = true;
        blocks();
        countingHeap = false;
        counts.heapCalls = heapCalls;
        counts.systemCalls = trappedSystemCalls.load();
        counts.firstSystemCall = firstTrappedNumber.load();
        counted.store (true, std::memory_order_release); // from here on, nothing of the caller is touched

        // Parked for good; reading an atomic keeps the endless loop well-defined C++.
        while (trapped && ! neverSet.load (std::memory_order_relaxed))
            __builtin_ia32_pause();
    });
    audio.detach();
    while (! counted.load (std::memory_order_acquire))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return counts;
}

struct AudioThread : testing::Test, ProcessorOnRecordingMidi
{
    void SetUp() override
    {
        testing_support::processScratchFolder();
        midi->addDevice ("A", "Synth A");
        auto& p = make();
        p.prepareToPlay (48000.0, 512);
        p.openMidiOutput ("A");
        p.setMidiOutputsSettings (R"([{"type":0,"outputPortId":"A","channel":0,"octave":60},
                                      {"type":3,"outputPortId":"A","channel":1,"octave":48},
                                      {"type":4,"outputPortId":"A","channel":2,"octave":0}])");
        p.setAvailableChords (R"([{"name":"Cmaj7","root":0,"pitchClasses":[0,4,7,11]},
                                  {"name":"Dm7","root":2,"pitchClasses":[2,5,9,0]}])");
        p.adjacentScaleIds = { "d_diatonic", "hexatonic_2" };
        p.setSketchpadNodes (R"([{"id":"n1"},{"id":"n2"}])");
        p.setNotificationCallbacks ([this] (const juce::String&) { ++notifications; },
                                    [this] (const juce::String&) { ++notifications; },
                                    [this] (int, const juce::String&) { ++notifications; });
        audio.setSize (2, 512);
        audio.clear();
        output.ensureSize (4096);
        runBlockHere(); // the first block's own scale change
        BackgroundWriter::flush();
    }

    void runBlockHere()
    {
        output.clear();
        processor->processBlock (audio, output);
    }

    juce::AudioBuffer<float> audio;
    juce::MidiBuffer output;
    int notifications = 0;
};
} // namespace

TEST_F (AudioThread, ScaleChangesTriggersAndSketchpadStepsNeitherAllocateNorCallTheSystem)
{
    auto& p = *processor;
    const auto counts = countOnAudioThread ([&]
    {
        for (int i = 0; i < 24; ++i)
        {
            setChoiceIndex (p, ParameterIds::scaleRoot, (i * 5) % 12);  // a scale change...
            setChoiceIndex (p, ParameterIds::scaleClass, i % 7);
            setTrigger (p, ParameterIds::nextChord, i % 2 == 0);        // ...a next chord...
            setTrigger (p, ParameterIds::rndAdjacent, i % 4 == 1);      // ...a random choice...
            setChoiceIndex (p, ParameterIds::sketchpadNode, i % 3);     // ...a sketchpad step
            runBlockHere();
            runBlockHere(); // and a steady block
        }
    });
    if (! counts.trapped)
        GTEST_SKIP() << "seccomp filters are not available here";

    EXPECT_EQ (counts.heapCalls, 0);
    EXPECT_EQ (counts.systemCalls, 0) << "first system call number " << counts.firstSystemCall;
    EXPECT_GT (notifications, 10);

    // All of it still happened, in order, once the writer ran.
    const auto sends = midi->messagesTo ("A");
    EXPECT_GT (sends.size(), 50u);
    EXPECT_EQ (BackgroundWriter::droppedJobCount(), 0u);
}
