#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/sql/VaultDatabase.h"

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <memory>

// Finishes the move of the rows under a data key that an adoption replaced: every payload that
// reads only under the previous key is written again under the loaded one, and the trace of the
// previous key goes once all are done.
class DatabaseKeyRewrite {
public:
    // How many rows were rewritten, once the rewrite is finished; 0 when there was nothing to
    // do, and when a lock meanwhile leaves the trace for the next unlock.
    static QCoro::Task<int> resume(std::shared_ptr<VaultDatabase> db);

private:
    // The (id, payload) rows to write again: those that read under `previous` but not `key`.
    static QList<QVariantList> rewrites(const QList<QVariantList> &rows, const SecureBytes &key,
                                        const SecureBytes &previous);
};
