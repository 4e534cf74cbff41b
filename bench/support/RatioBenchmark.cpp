/*
 * Collects benchmark registrations in three function-local static lists (pairs, scalings,
 * figures), which the add functions fill and runAll reads. runAll registers each pair side and
 * each scaling size with Google Benchmark as a process-CPU-time benchmark in milliseconds, then
 * times them through timeOnce. timeOnce runs one registered benchmark, selected by an anchored
 * filter, and collects its per-iteration times with CollectingReporter. Pairs are reduced to a
 * median ratio and scalings to a log-log slope of median ratios; self-computed figures and
 * readings run last. printFigure writes each line and decides pass or fail. All add calls must
 * come before runAll, because registration with the library happens only there.
 */
#include "RatioBenchmark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace RatioBenchmark {
namespace {

// One addPair call; its two bodies become the benchmarks name + "/measured" and name +
// "/baseline".
struct Pair {
    std::string name;
    double limit;
    Body measured;
    Body baseline;
    WallClock wallClock;
    Pairing pairing;
};

// The order of sizes is the order of the printed ms_at_ fields and of the points in the slope fit;
// each size becomes two benchmarks.
struct Scaling {
    std::string name;
    double limit;
    std::vector<int> sizes;
    SizedBody measured;
    SizedBody baseline;
};

// judged false marks a reading: its median is printed but never compared with limit.
struct Figure {
    std::string name;
    double limit;
    std::function<std::vector<double>()> compute;
    bool judged = true;
};

// A function-local static is built on first use, so an add call works whenever it runs before
// runAll.
std::vector<Scaling> &scalings()
{
    static std::vector<Scaling> list;
    return list;
}

std::vector<Pair> &pairs()
{
    static std::vector<Pair> list;
    return list;
}

std::vector<Figure> &figures()
{
    static std::vector<Figure> list;
    return list;
}

// Seconds per iteration; zero means the run was dropped and the caller leaves it out.
struct Timing {
    double cpu = 0;
    double wall = 0;
};

// Keeps the time per iteration of the runs it sees, prints nothing.
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Runs with no iterations or an error are skipped, so a failed benchmark yields zero
        // times; e.g. 0.5 s of CPU over 10 iterations gives 0.05.
        for (const Run &run : runs) {
            if (run.iterations > 0 && !run.error_occurred)
                times.push_back({run.cpu_accumulated_time / double(run.iterations),
                                 run.real_accumulated_time / double(run.iterations)});
        }
    }
    std::vector<Timing> times;
};

// The figure is the processor time of the whole process (every thread) per iteration: on a
// busy machine the wall clock also counts the time other programs had the cores, which comes
// and goes between the two sides of a pair and between one worker thread's hand-off and the
// next. The wall clock ratio is printed beside it.
Timing timeOnce(const std::string &registeredName)
{
    CollectingReporter reporter;
    // A fixed iteration count adds "/iterations:N" to the registered name, timing the process
    // "/process_time".
    benchmark::RunSpecifiedBenchmarks(&reporter, "^" + registeredName + "(/iterations:[0-9]+)?(/process_time)?$");
    // If several runs match, the last one is used; if none matched, both times are zero.
    return reporter.times.empty() ? Timing{} : reporter.times.back();
}

// The figure is the median of the samples unless given; the spread is the samples' range.
bool printFigure(const std::string &name, const std::vector<double> &samples, double limit,
                 const std::vector<double> &wallSamples = {}, std::optional<double> given = std::nullopt,
                 WallClock wallClock = WallClock::printed)
{
    // With samples {1.1, 0.9, 1.3} and nothing given, the ratio is the median, 1.1.
    const double ratio = given ? *given : median(samples);
    // With WallClock::judged and no wall samples, wallOk is false and the figure fails.
    const bool wallOk = wallClock == WallClock::printed || (!wallSamples.empty() && median(wallSamples) <= limit);
    // A figure with no samples always fails, even when a ratio is given.
    const bool ok = !samples.empty() && ratio <= limit && wallOk;
    const auto [low, high] = samples.empty() ? std::pair{0.0, 0.0}
                                             : std::pair{*std::min_element(samples.begin(), samples.end()),
                                                         *std::max_element(samples.begin(), samples.end())};
    // Stays empty when there are no wall samples, so the %s prints nothing.
    char wall[64] = "";
    if (!wallSamples.empty())
        std::snprintf(wall, sizeof wall, " wall_ratio=%.3f%s", median(wallSamples),
                      wallClock == WallClock::judged ? (wallOk ? " (judged)" : " (judged, over)") : "");
    // " OVER" marks a failing figure; the flush puts each line out before the next, possibly long,
    // benchmark starts.
    std::printf("bench: %s ratio=%.3f limit=%.3f spread=%.3f-%.3f pairs=%zu peak_mb=%.1f%s%s\n", name.c_str(), ratio,
                limit, low, high, samples.size(), peakMemoryMb(), wall, ok ? "" : " OVER");
    std::fflush(stdout);
    return ok;
}

// Least-squares slope of log(time) against log(size).
double logLogSlope(const std::vector<int> &sizes, const std::vector<double> &times)
{
    // Ordinary least squares: slope = (n·Σxy − Σx·Σy) / (n·Σxx − (Σx)²); sizes 1000 and 2000 with
    // times 1 and 4 give ln4 / ln2 = 2.
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    const double n = double(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double x = std::log(double(sizes[i]));
        // Each time must be positive; callers only pass vectors whose entries have all passed a
        // positivity check.
        const double y = std::log(times[i]);
        sumX += x, sumY += y, sumXX += x * x, sumXY += x * y;
    }
    const double denominator = n * sumXX - sumX * sumX;
    // The denominator is zero for fewer than two sizes or for all-equal sizes, and the slope is
    // then 0.
    return denominator > 0 ? (n * sumXY - sumX * sumY) / denominator : 0;
}

// For example "sort", 1000 and "measured" give "sort/1000/measured", the same name that
// registration and timeOnce use.
std::string scalingName(const Scaling &scaling, int size, const char *side)
{
    return scaling.name + "/" + std::to_string(size) + "/" + side;
}

} // namespace

void addPair(const std::string &name, double limit, Body measured, Body baseline, WallClock wallClock, Pairing pairing)
{
    // Only stored here; the benchmarks are registered later, by runAll.
    pairs().push_back({name, limit, std::move(measured), std::move(baseline), wallClock, pairing});
}

void addScaling(const std::string &name, double limit, std::vector<int> sizes, SizedBody measured, SizedBody baseline)
{
    scalings().push_back({name, limit, std::move(sizes), std::move(measured), std::move(baseline)});
}

void addSampledFigure(const std::string &name, double limit, std::function<std::vector<double>()> computeSamples)
{
    figures().push_back({name, limit, std::move(computeSamples)});
}

void addFigure(const std::string &name, double limit, std::function<double()> computeRatio)
{
    // Wrapped as a one-sample vector, so the median is the value itself, the spread is value–value
    // and pairs=1.
    figures().push_back({name, limit, [compute = std::move(computeRatio)] { return std::vector<double>{compute()}; }});
}

void addReading(const std::string &name, std::function<double()> compute)
{
    // Limit 0 with judged false; printFigure never sees it.
    figures().push_back({name, 0, [compute = std::move(compute)] { return std::vector<double>{compute()}; }, false});
}

double median(std::vector<double> values)
{
    // Taken by value, so sorting leaves the caller's vector alone; {3,1,2,4} sorts to 1,2,3,4,
    // mid=2, median (2+3)/2 = 2.5.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double peakMemoryMb()
{
    rusage usage{};
    // Zero-initialised, so a failing getrusage reads as 0; on Linux ru_maxrss is in kilobytes,
    // hence the division by 1024.
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

int runAll(int argc, char **argv, int rounds)
{
    // Strips the library's own flags from argv before anything is registered or run.
    benchmark::Initialize(&argc, argv);
    for (const Pair &pair : pairs()) {
        for (const auto &[side, body] :
             {std::pair{"/measured", &pair.measured}, std::pair{"/baseline", &pair.baseline}}) {
            // MeasureProcessCPUTime makes CPU time count every thread; a fixed iteration count
            // changes the registered name, which timeOnce's filter allows.
            auto *registered = benchmark::RegisterBenchmark((pair.name + side).c_str(), *body)
                                   ->Unit(benchmark::kMillisecond)
                                   ->MeasureProcessCPUTime();
            if (pair.pairing.iterations > 0)
                registered->Iterations(pair.pairing.iterations);
        }
    }
    for (const Scaling &scaling : scalings()) {
        for (const int size : scaling.sizes) {
            // The lambda holds a reference into the static scalings list, so that list must not
            // grow while these benchmarks can still run.
            benchmark::RegisterBenchmark(scalingName(scaling, size, "measured").c_str(),
                                         [&scaling, size](benchmark::State &state) { scaling.measured(state, size); })
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime();
            benchmark::RegisterBenchmark(scalingName(scaling, size, "baseline").c_str(),
                                         [&scaling, size](benchmark::State &state) { scaling.baseline(state, size); })
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime();
        }
    }
    // Each printFigure call comes before && allOk, so every figure is printed even after one has
    // failed.
    bool allOk = true;
    for (const Pair &pair : pairs()) {
        // Warm both sides once, then time them as pairs; every other pair starts with the
        // baseline, so that neither side always runs on a cache the other just filled.
        timeOnce(pair.name + "/measured");
        timeOnce(pair.name + "/baseline");
        std::vector<double> ratios, wallRatios;
        // A positive Pairing.rounds overrides runAll's rounds.
        const int pairRounds = pair.pairing.rounds > 0 ? pair.pairing.rounds : rounds;
        for (int round = 0; round < pairRounds; ++round) {
            Timing measured, baseline;
            // Even rounds run measured first and odd rounds run baseline first.
            if (round % 2 == 0) {
                measured = timeOnce(pair.name + "/measured");
                baseline = timeOnce(pair.name + "/baseline");
            } else {
                baseline = timeOnce(pair.name + "/baseline");
                measured = timeOnce(pair.name + "/measured");
            }
            // A zero time leaves the round out, so the printed pairs= count can be below the
            // number of rounds.
            if (baseline.cpu > 0 && measured.cpu > 0)
                ratios.push_back(measured.cpu / baseline.cpu);
            if (baseline.wall > 0 && measured.wall > 0)
                wallRatios.push_back(measured.wall / baseline.wall);
        }
        allOk = printFigure(pair.name, ratios, pair.limit, wallRatios, std::nullopt, pair.wallClock) && allOk;
    }
    for (const Scaling &scaling : scalings()) {
        const size_t count = scaling.sizes.size();
        for (const int size : scaling.sizes) {
            // Warms both sides at every size once before any timing.
            timeOnce(scalingName(scaling, size, "measured"));
            timeOnce(scalingName(scaling, size, "baseline"));
        }
        std::vector<double> figures, measuredSlopes, baselineSlopes;
        std::vector<std::vector<double>> measuredMs(count), baselineMs(count), ratiosAt(count);
        // One round's slope rests on one run at each size, and one disturbed run at either end
        // moved it by a third (0.64-1.34 within one run): the figure takes the median ratio at
        // each size first, over more rounds than a pair needs.
        const int scalingRounds = std::max(rounds, 15);
        // At least 15 rounds, even when runAll gets fewer.
        for (int round = 0; round < scalingRounds; ++round) {
            // Each round visits the sizes in a rotated order, so that no size always follows the
            // same neighbour, and alternates which side of a pair runs first.
            std::vector<double> measured(count), baseline(count), ratios(count);
            for (size_t step = 0; step < count; ++step) {
                // Rotation: with 3 sizes, round 1 visits indices 1, 2, 0.
                const size_t index = (step + size_t(round)) % count;
                const int size = scaling.sizes[index];
                // The first side alternates with round + step; round 1, step 0 is odd, so baseline
                // runs first.
                if ((round + int(step)) % 2 == 0) {
                    measured[index] = timeOnce(scalingName(scaling, size, "measured")).cpu;
                    baseline[index] = timeOnce(scalingName(scaling, size, "baseline")).cpu;
                } else {
                    baseline[index] = timeOnce(scalingName(scaling, size, "baseline")).cpu;
                    measured[index] = timeOnce(scalingName(scaling, size, "measured")).cpu;
                }
                // Per-size milliseconds, kept only for the printed ms_at_ medians.
                measuredMs[index].push_back(measured[index] * 1e3);
                baselineMs[index].push_back(baseline[index] * 1e3);
                // The ratio is 0 when either time is 0, and only positive ratios enter the
                // per-size medians.
                ratios[index] = baseline[index] > 0 ? measured[index] / baseline[index] : 0;
                if (ratios[index] > 0)
                    ratiosAt[index].push_back(ratios[index]);
            }
            const auto positive = [](const std::vector<double> &values) {
                return std::all_of(values.begin(), values.end(), [](double value) { return value > 0; });
            };
            // A round with a zero time at any size adds no per-round slope, though its positive
            // ratios were already kept.
            if (!positive(measured) || !positive(baseline))
                continue;
            // A ratio that stays constant across sizes gives 1.0; a ratio that doubles whenever
            // size doubles gives 2.0.
            figures.push_back(1 + logLogSlope(scaling.sizes, ratios));
            measuredSlopes.push_back(logLogSlope(scaling.sizes, measured));
            baselineSlopes.push_back(logLogSlope(scaling.sizes, baseline));
        }
        // Plain slopes of time, printed for context and never judged.
        std::printf("bench: %s slope_of_time=%.3f slope_of_baseline=%.3f", scaling.name.c_str(), median(measuredSlopes),
                    median(baselineSlopes));
        for (size_t index = 0; index < count; ++index)
            std::printf(" ms_at_%d=%.2f/%.2f", scaling.sizes[index], median(measuredMs[index]),
                        median(baselineMs[index]));
        std::printf("\n");
        std::vector<double> medianRatios(count);
        // Once any size has no ratio, complete stays false; printFigure then falls back to the
        // median of the per-round figures.
        bool complete = true;
        for (size_t index = 0; index < count; ++index) {
            complete = complete && !ratiosAt[index].empty();
            medianRatios[index] = complete ? median(ratiosAt[index]) : 0;
        }
        const double figure = complete ? 1 + logLogSlope(scaling.sizes, medianRatios) : 0;
        // The spread printed comes from the per-round slopes, while the ratio is the fit through
        // the per-size medians.
        allOk =
            printFigure(scaling.name, figures, scaling.limit, {}, complete ? std::optional(figure) : std::nullopt) &&
            allOk;
    }
    for (const Figure &figure : figures()) {
        if (figure.judged) {
            // compute runs here, once, after all the timed pairs and scalings.
            allOk = printFigure(figure.name, figure.compute(), figure.limit) && allOk;
        } else {
            // Readings never change allOk.
            std::printf("bench: %s value=%.3f (a reading, no limit) peak_mb=%.1f\n", figure.name.c_str(),
                        median(figure.compute()), peakMemoryMb());
            std::fflush(stdout);
        }
    }
    benchmark::Shutdown();
    return allOk ? 0 : 1;
}

} // namespace RatioBenchmark
