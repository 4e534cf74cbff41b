#pragma once

#include <QCoroTask>

class QDialog;

// Opens a dialog window-modally (never a nested event loop) and awaits its result. A dialog
// that is deleted before it finishes (a lock pops every page) counts as rejected.
namespace DialogResult {
QCoro::Task<int> open(QDialog *dialog);
}
