#pragma once

#include <QByteArray>

// JSON texts nested to a chosen depth, for the tests of the nesting limit.
namespace DeepJson {

// `depth` lists around `inner`: [[[inner]]].
inline QByteArray lists(int depth, const QByteArray &inner = QByteArray())
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// `depth` objects around `inner`: {"a":{"a":inner}} (null when inner is empty).
inline QByteArray objects(int depth, const QByteArray &inner = QByteArray("null"))
{
    QByteArray text;
    text.reserve(depth * 6 + inner.size());
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    return text + inner + QByteArray(depth, '}');
}

// The shape that used to overflow the stack while the tree was still being built: a deep
// value followed by another member, so that the object grows (and copies) after it.
inline QByteArray deepThenAnotherKey(int depth = 90000)
{
    return "{\"deep\":" + lists(depth) + ",\"next\":1}";
}

} // namespace DeepJson
