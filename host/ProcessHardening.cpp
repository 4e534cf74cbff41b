/*
 * Turns off core dumps with two separate calls; the second is tried even when the first fails.
 */
#include "ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool disableCoreDumps()
{
    const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const rlimit none{0, 0};
    const bool noCoreFile = setrlimit(RLIMIT_CORE, &none) == 0;
    return undumpable && noCoreFile;
}
