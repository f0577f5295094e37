// Times what hostile input costs the message thread. Not a test: it prints figures.
//   hostile_input_bench state <properties>   restore of a saved state with that many properties
//   hostile_input_bench serve <megabytes>    one local-serving request for a file of that size
#include "processor/ProcessorTestSupport.h"
#include "support/TestEnvironment.h"
#include "webbridge/LocalServing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>

using namespace kestrune;

namespace
{
double secondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: hostile_input_bench state <properties> | serve <megabytes>\n");
        return 2;
    }
    const std::string what = argv[1];
    const long amount = std::atol (argv[2]);
    testing_support::processScratchFolder();

    if (what == "state")
    {
        auto midi = std::make_shared<RecordingMidi>();
        OrvelleProcessor processor (midi->makeDevices());
        const auto block = stateWithProperties ((int) amount);
        const auto seconds = secondsOf ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
        std::printf ("restore of %ld properties (%zu bytes): %.3f s\n", amount, block.getSize(), seconds);
        return 0;
    }

    if (what == "serve")
    {
        namespace fs = std::filesystem;
        const auto folder = fs::temp_directory_path() / ("kestrune-bench-" + std::to_string (::getpid()));
        fs::create_directories (folder);
        std::ofstream (folder / "big.bin").put ('x');
        fs::resize_file (folder / "big.bin", (std::uintmax_t) amount * 1024 * 1024);
        bool served = false;
        const auto seconds = secondsOf ([&] { served = fetchResource (folder.string(), "/big.bin").has_value(); });
        fs::remove_all (folder);
        std::printf ("request for a %ld MB file: %s in %.3f s\n", amount, served ? "served" : "refused", seconds);
        return 0;
    }
    return 2;
}
