/*
 * Copies the endpoint and sets its query from the pairs, in their given order.
 */
#include "services/cloud/SignInAddress.h"

#include <QUrlQuery>

QUrl SignInAddress::build(const QUrl &endpoint, const QList<std::pair<QString, QString>> &parameters)
{
    QUrlQuery query;
    for (const auto &[name, value] : parameters)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QUrl address = endpoint;
    // Strict mode takes the already encoded text as it is, keeping each escape.
    address.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return address;
}
