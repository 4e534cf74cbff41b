// Linked into every fuzz target and nothing else: a password derivation runs one round, so that
// an input reaches the code behind it in microseconds.
#include "services/vault/KdfService.h"

int kdfRoundsToRun(int)
{
    return 1;
}
