#include "RatioBenchmark.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace RatioBenchmark {
namespace {

struct Pair {
    std::string name;
    double limit;
    Body measured;
    Body baseline;
};

struct Figure {
    std::string name;
    double limit;
    std::function<double()> compute;
};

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

// Keeps the time per iteration of the runs it sees, prints nothing.
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.iterations > 0 && !run.error_occurred)
                times.push_back(run.real_accumulated_time / double(run.iterations));
        }
    }
    std::vector<double> times;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double timeOnce(const std::string &registeredName)
{
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, "^" + registeredName + "$");
    return reporter.times.empty() ? 0 : reporter.times.back();
}

bool printFigure(const std::string &name, double ratio, double limit)
{
    const bool ok = ratio <= limit;
    std::printf("bench: %s ratio=%.3f limit=%.3f peak_mb=%.1f%s\n", name.c_str(), ratio, limit, peakMemoryMb(),
                ok ? "" : " OVER");
    std::fflush(stdout);
    return ok;
}

} // namespace

void addPair(const std::string &name, double limit, Body measured, Body baseline)
{
    pairs().push_back({name, limit, std::move(measured), std::move(baseline)});
}

void addFigure(const std::string &name, double limit, std::function<double()> computeRatio)
{
    figures().push_back({name, limit, std::move(computeRatio)});
}

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

int runAll(int argc, char **argv, int rounds)
{
    benchmark::Initialize(&argc, argv);
    for (const Pair &pair : pairs()) {
        benchmark::RegisterBenchmark((pair.name + "/measured").c_str(), pair.measured)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((pair.name + "/baseline").c_str(), pair.baseline)->Unit(benchmark::kMillisecond);
    }
    bool allOk = true;
    for (const Pair &pair : pairs()) {
        std::vector<double> measured, baseline;
        for (int round = 0; round < rounds; ++round) {
            measured.push_back(timeOnce(pair.name + "/measured"));
            baseline.push_back(timeOnce(pair.name + "/baseline"));
        }
        const double base = median(baseline);
        const double ratio = base > 0 ? median(measured) / base : 0;
        allOk = printFigure(pair.name, ratio, pair.limit) && allOk;
    }
    for (const Figure &figure : figures())
        allOk = printFigure(figure.name, figure.compute(), figure.limit) && allOk;
    benchmark::Shutdown();
    return allOk ? 0 : 1;
}

} // namespace RatioBenchmark
