#pragma once

#include <QString>
#include <QVariant>

// One call on a method channel: the method's name and its argument (any codec value).
struct MethodCall {
    QString method;
    QVariant arguments;
};
