#pragma once

// Counts the calling thread's operator new calls: a measure of work that neither the machine's
// load nor luck changes. Only in a program linked with kestrune_allocation_count, which
// replaces operator new (label such a program "replaces_malloc").
namespace kestrune::testing_support
{
void startCountingAllocations();
long stopCountingAllocations(); // the count since the start
} // namespace kestrune::testing_support
