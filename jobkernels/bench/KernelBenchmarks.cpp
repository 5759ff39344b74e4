// One evaluation of each job on a 61-bone rig of the reference engine.
#include "tests/KernelHarness.h"

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
