#pragma once

#include <QtGlobal>
#include <functional>
#include <string>

// What reading one outside input costs, against the promise that no input costs more than its
// size: the processor time per 10 MB of input (the limit is one second) and the peak memory the
// read adds, as a multiple of the input's size (the limit is 8).
namespace InputCost {

inline constexpr qsizetype kTenMb = 10 * 1000 * 1000;

// Peak memory the work adds, in bytes: the high-water mark is reset to the current size first.
qint64 addedPeak(const std::function<void()> &work);

// The median processor time of the work (every thread of the process): on a busy machine the
// wall clock also counts the time that other programs had the cores.
double medianSeconds(const std::function<void()> &work, int rounds = 3);

// The processor times of the work and of a baseline over the same bytes, run as pairs one right
// after the other (in alternating order, so that neither side always meets the caches the other
// left): the median time of the work, and the median of the per-pair ratios, which the load of
// the machine touches on both sides alike.
struct PairedSeconds {
    double seconds = 0;
    double ratio = 0;
};
PairedSeconds pairedSeconds(const std::function<void()> &work, const std::function<void()> &baseline, int pairs = 5);

// One input made ready: its size in bytes and a read of it (which owns what it reads).
struct Prepared {
    double size = 0;
    std::function<void()> read;
};

// What the time of a read is measured beside.
enum class Baseline {
    none,      // the median of a few reads alone
    decryption // pairs with one AES-256-GCM decryption of as many bytes as the input has: a plain
               // pass over the bytes that any read of a stored or backed-up payload makes
};

// Registers the two figures NAME_s_per_10mb and NAME_memory_x_input, measured on first use:
// prepare() makes the input, which is freed again once both figures are known. With timeJudged
// false the time is printed as a reading without a limit. With a baseline the time is measured
// in pairs with it, and NAME_x_baseline is printed too (a reading, no limit): the time in units
// of the baseline's, which stays put when the machine's load moves both.
void addCase(const std::string &name, std::function<Prepared()> prepare, bool timeJudged = true,
             Baseline baseline = Baseline::none);

} // namespace InputCost
