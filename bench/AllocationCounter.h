#pragma once

#include <cstdint>

// The number of operator new calls of the process so far: the benchmark
// executable replaces the global allocation functions to count them.
uint64_t AllocationCount();
