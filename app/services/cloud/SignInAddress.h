#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// The consent address of a browser sign-in: the endpoint with the parameters as its query, in
// their order, each name and value percent-encoded on its own (so "+", "&" and "=" in a value
// arrive unchanged).
namespace SignInAddress {
QUrl build(const QUrl &endpoint, const QList<std::pair<QString, QString>> &parameters);
} // namespace SignInAddress
