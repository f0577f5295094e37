#pragma once

// CPU share of this process and of the processes it started (the web view program and the
// browser's own processes), in percent of one core, while the message loop idles.
namespace kestrune::testing_support
{
struct IdleCpuShare
{
    double ownPercent = 0.0;
    double childrenPercent = 0.0;
    double wholeTreePercent = 0.0; // both together
};

// Runs the message loop as a program runs it, sleeping until the next event, for the time.
// (The tests' runUntil polls, which would cost more than the code it waits for.)
IdleCpuShare measureIdleCpu (int milliseconds);

// Runs the message loop so, for the time.
void runIdleFor (int milliseconds);
} // namespace kestrune::testing_support
