/*
 * Measures one prepared input's read and registers its figures with RatioBenchmark. addCase shares
 * a lazily filled Result among its figures: whichever is asked for first runs prepare() once,
 * takes the peak memory one read adds, then the processor time, either as a median of reads alone
 * or in pairs with a decryption of as many bytes, and every later figure reuses the stored
 * numbers. Memory comes from the process's /proc status, time from the per-process CPU clock.
 */
#include "InputCost.h"

#include "RatioBenchmark.h"

#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureRandom.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <vector>

namespace InputCost {

namespace {

// Resident-set figures of this process, in bytes.
qint64 statusField(const char *name)
{
    // The status file gives these figures in kB, hence the factor 1024; a field that is not found
    // yields 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    }
    return 0;
}

double processSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

std::function<void()> decryptionPass(qsizetype size)
{
    const SecureBytes key = SecureRandom::bytes(Aes256Gcm::kKeySize);
    auto sealed = std::make_shared<const QByteArray>(Aes256Gcm::seal(key, QByteArray(size, 'x')));
    return [key, sealed] {
        if (Aes256Gcm::open(key, *sealed).size() == 0)
            qFatal("The baseline's decryption gave nothing");
    };
}

} // namespace

qint64 addedPeak(const std::function<void()> &work)
{
    // Trimming the heap first lowers the resident size left by earlier work, and writing 5 to
    // clear_refs resets VmHWM to the current resident size, so the difference counts only the peak
    // this work adds.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const qint64 before = statusField("VmRSS");
    work();
    return statusField("VmHWM") - before;
}

double medianSeconds(const std::function<void()> &work, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double start = processSeconds();
        work();
        times.push_back(processSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    // With an even count the upper of the two middle values is taken: for four rounds, index 2 of
    // the sorted times.
    return times[times.size() / 2];
}

PairedSeconds pairedSeconds(const std::function<void()> &work, const std::function<void()> &baseline, int pairs)
{
    std::vector<double> times;
    std::vector<double> ratios;
    const auto timed = [](const std::function<void()> &run) {
        const double start = processSeconds();
        run();
        return processSeconds() - start;
    };
    for (int i = 0; i < pairs; ++i) {
        double measured = 0;
        double base = 0;
        // Even pairs run the work first and odd ones the baseline first, so neither always meets
        // the caches the other left.
        if (i % 2 == 0) {
            measured = timed(work);
            base = timed(baseline);
        } else {
            base = timed(baseline);
            measured = timed(work);
        }
        times.push_back(measured);
        // The floor of a nanosecond keeps a baseline that measured zero from dividing by zero.
        ratios.push_back(measured / std::max(base, 1e-9));
    }
    return {RatioBenchmark::median(times), RatioBenchmark::median(ratios)};
}

void addCase(const std::string &name, std::function<Prepared()> prepare, bool timeJudged, Baseline baseline)
{
    struct Result {
        double secondsPer10Mb = -1;
        double memoryRatio = -1;
        double baselineRatio = -1;
    };
    auto result = std::make_shared<Result>();
    auto measure = [result, prepare, baseline]() {
        // A stored time means the case was already measured, so prepare() runs only once for all
        // of the case's figures; the prepared input is freed when this lambda returns.
        if (result->secondsPer10Mb >= 0)
            return;
        const Prepared input = prepare();
        result->memoryRatio = double(addedPeak(input.read)) / input.size;
        if (baseline == Baseline::decryption) {
            const PairedSeconds paired = pairedSeconds(input.read, decryptionPass(qsizetype(input.size)));
            // Scaled to 10 MB: a 5,000,000-byte input taking 0.2 s gives 0.2 × 10,000,000 /
            // 5,000,000 = 0.4 s per 10 MB.
            result->secondsPer10Mb = paired.seconds * double(kTenMb) / input.size;
            result->baselineRatio = paired.ratio;
        } else {
            result->secondsPer10Mb = medianSeconds(input.read) * double(kTenMb) / input.size;
        }
    };
    const auto seconds = [result, measure] {
        measure();
        return result->secondsPer10Mb;
    };
    if (timeJudged)
        RatioBenchmark::addFigure(name + "_s_per_10mb", 1.0, seconds);
    else
        RatioBenchmark::addReading(name + "_s_per_10mb", seconds);
    RatioBenchmark::addFigure(name + "_memory_x_input", 8.0, [result, measure] {
        measure();
        return result->memoryRatio;
    });
    if (baseline != Baseline::none) {
        RatioBenchmark::addReading(name + "_x_baseline", [result, measure] {
            measure();
            return result->baselineRatio;
        });
    }
}

} // namespace InputCost
