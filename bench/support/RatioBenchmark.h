#pragma once

#include <benchmark/benchmark.h>
#include <functional>
#include <string>

// Benchmarks are ratios: each figure pits the measured work against a baseline measured in the
// same run. The two are run alternately for several rounds and the medians of their times per
// iteration are compared, so that the machine's mood affects both alike.
namespace RatioBenchmark {

using Body = std::function<void(benchmark::State &)>;

// ratio = median time of measured / median time of baseline; the figure fails above limit.
void addPair(const std::string &name, double limit, Body measured, Body baseline);

// A figure computed by the benchmark itself (for example a throughput ratio).
void addFigure(const std::string &name, double limit, std::function<double()> computeRatio);

// Prints "bench: NAME ratio=R limit=L peak_mb=M" per figure; non-zero when a ratio is over its limit.
int runAll(int argc, char **argv, int rounds = 5);

double peakMemoryMb();

} // namespace RatioBenchmark

#define DRENNVALE_BENCH_MAIN(registerFunction)                                                                       \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        registerFunction();                                                                                            \
        return RatioBenchmark::runAll(argc, argv);                                                                     \
    }
