// A second process on the shared record: checks the scale that the first process wrote and
// the version it reached, then publishes a chord of its own. Exit code 0 when all went well,
// 1 for wrong arguments.
//
//   shared_record_peer <scale root> <scale class> <version>
//
// With --publish it only publishes the named chord and prints its debugger output on
// standard output.
//
//   shared_record_peer --publish <chord name>
#include "shared/SharedState.h"
#include "support/DebugOutputCapture.h"
#include "support/SharedRecordReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kestrune;

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--publish") == 0)
    {
        testing_support::DebugOutputCapture capture;
        auto& state = SharedState::instance();
        state.setChordWithName (11, 0x0891, argv[2]);
        std::fputs (capture.take().c_str(), stdout);
        return state.isAvailable() ? 0 : 5;
    }

    if (argc != 4)
    {
        std::fprintf (stderr, "usage: shared_record_peer <scale root> <scale class> <version>\n"
                              "       shared_record_peer --publish <chord name>\n");
        return 1;
    }

    {
        testing_support::SharedRecordReader reader;
        if (! reader.isMapped())
            return 3;

        if (reader.scaleRoot() != std::atoi (argv[1]) || reader.scaleClass() != std::atoi (argv[2])
            || reader.version() != std::strtoull (argv[3], nullptr, 10))
            return 4;
    }

    auto& state = SharedState::instance();
    state.setChord (9, 0x0A91);
    state.setChordName ("Am7");
    return state.isAvailable() ? 0 : 5;
}
