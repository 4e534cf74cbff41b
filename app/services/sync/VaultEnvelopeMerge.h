#pragma once

#include <QString>

// What the browser bridge's merge gives back: how many remote items were written locally and
// the merged envelope to hand to the extension.
struct VaultEnvelopeMerge {
    int appliedLocally = 0;
    QString mergedEnvelope;
};
