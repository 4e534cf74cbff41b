#include "core/JsonTextForm.h"

#include <QStringList>

namespace JsonTextForm {

QString of(const nlohmann::ordered_json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number())
        return QString::fromStdString(value.dump());
    if (value.is_object()) {
        QStringList members;
        for (auto it = value.begin(); it != value.end(); ++it)
            members.append(QString::fromStdString(it.key()) + QStringLiteral(": ") + of(it.value()));
        return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.is_array()) {
        QStringList elements;
        for (const auto &element : value)
            elements.append(of(element));
        return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return QString();
}

} // namespace JsonTextForm
