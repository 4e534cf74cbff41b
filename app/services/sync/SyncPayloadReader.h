#pragma once

#include "models/VaultItem.h"

#include <QByteArrayView>
#include <QList>

// Reads a decrypted sync payload, {"version":1,"items":[item maps]}, straight into items as
// the parser streams through it, without building a document tree: a whole vault is one text.
// It reads exactly what the tree would give: the last of duplicate keys wins, unknown keys are
// skipped, and a fault is reported in the same order (the JSON itself, the top object,
// "version", "items", then the first bad item).
class SyncPayloadReader {
public:
    // Throws SyncFormatError, SyncException (a version other than 1, when checkVersion is
    // set) or VaultItemTypeError. An empty text holds no items.
    static QList<VaultItem> read(QByteArrayView payloadJson, bool checkVersion);
};
