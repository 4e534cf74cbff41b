#pragma once

#include <benchmark/benchmark.h>
#include <functional>
#include <string>
#include <vector>

// Benchmarks are ratios: each figure pits the measured work against a baseline measured in the
// same run. The two run as pairs, one right after the other (in alternating order), and the
// figure is the median of the per-pair ratios, so that a busy or idle machine, a slow or fast
// one, touches both sides of every pair alike. Times are the processor time of the whole process
// (all its threads), which other programs' load does not stretch; the spread (smallest to
// largest per-pair ratio) and the wall clock ratio are printed beside the figure.
namespace RatioBenchmark {

using Body = std::function<void(benchmark::State &)>;
using SizedBody = std::function<void(benchmark::State &, int size)>;

// Whether a pair's wall clock ratio is held to its limit too (it is always printed).
enum class WallClock { printed, judged };

// How a pair's two sides are timed. By default each side runs for the benchmark's minimum time
// and the pairs are runAll's rounds. Work of a few tens of milliseconds then runs several times
// per side, and a pair spans the better part of a second, long enough for a busy machine to
// treat its two sides differently: short pairs run each side a fixed number of iterations
// instead, in more rounds, so that each pair's two sides follow each other closely.
struct Pairing {
    int iterations = 0; // per side and pair; 0 for the benchmark's minimum time
    int rounds = 0;     // pairs; 0 for runAll's rounds
};

// ratio = median over the pairs of (time of measured / time of baseline); fails above limit,
// and with WallClock::judged also when the median wall clock ratio is.
void addPair(const std::string &name, double limit, Body measured, Body baseline,
             WallClock wallClock = WallClock::printed, Pairing pairing = {});

// The growth of the work with its size beyond that of a baseline over the same data: per round,
// measured and baseline run side by side at every size; the figure is 1 + slope of
// log(measured / baseline) against log(size), the ratio at each size being the median over the
// rounds (the spread printed is that of the rounds' own slopes). It is 1.0
// when the work grows like the baseline; a baseline that reads each item once makes it the
// work's own growth apart from the machine's caches, which a plain slope of time would measure.
void addScaling(const std::string &name, double limit, std::vector<int> sizes, SizedBody measured, SizedBody baseline);

// A figure the benchmark computes itself, one sample per pair (for example a throughput ratio);
// the median of the samples is the figure.
void addSampledFigure(const std::string &name, double limit, std::function<std::vector<double>()> computeSamples);

// A figure computed by the benchmark itself as one value (for example a peak memory).
void addFigure(const std::string &name, double limit, std::function<double()> computeRatio);

// A value printed beside the figures and never judged: what a figure's work costs beyond the
// part that the figure holds to its limit ("bench: NAME value=V (a reading, no limit)").
void addReading(const std::string &name, std::function<double()> compute);

// Prints "bench: NAME ratio=R limit=L spread=A-B pairs=N peak_mb=M [wall_ratio=W]" per figure; non-zero when a figure
// is over its limit.
int runAll(int argc, char **argv, int rounds = 15);

double peakMemoryMb();
double median(std::vector<double> values);

} // namespace RatioBenchmark

#define DRENNVALE_BENCH_MAIN(registerFunction)                                                                         \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        registerFunction();                                                                                            \
        return RatioBenchmark::runAll(argc, argv);                                                                     \
    }
