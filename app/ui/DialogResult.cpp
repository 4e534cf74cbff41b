/*
 * Bridges QDialog::finished to a coroutine through a QFuture. The future is settled once, by
 * finished or by the dialog's destruction.
 */
#include "ui/DialogResult.h"

#include <QCoroFuture>
#include <QDialog>
#include <QFutureInterface>
#include <memory>

namespace DialogResult {

QCoro::Task<int> open(QDialog *dialog)
{
    auto promise = std::make_shared<QFutureInterface<int>>();
    promise->reportStarted();
    auto settle = [promise](int result) {
        // The second report is a no-op, for example when destroyed fires after finished has
        // settled the result.
        if (promise->isFinished())
            return;
        promise->reportResult(result);
        promise->reportFinished();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, settle);
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(QDialog::Rejected); });
    QFuture<int> future = promise->future();
    dialog->open();
    co_return co_await future;
}

} // namespace DialogResult
