#include "models/TemplateField.h"

#include "models/JsonFields.h"

#include <nlohmann/json.hpp>

TemplateField TemplateField::fromJson(const nlohmann::ordered_json &map)
{
    JsonFields::object(map, "Template field");
    TemplateField field;
    field.labelKey = JsonFields::requiredText(map, "labelKey");
    field.type = JsonFields::requiredText(map, "type");
    field.isSecure = JsonFields::optionalBool(map, "isSecure");
    field.isRequired = JsonFields::optionalBool(map, "isRequired");
    return field;
}

nlohmann::ordered_json TemplateField::toJson() const
{
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["labelKey"] = labelKey.toStdString();
    map["type"] = type.toStdString();
    map["isSecure"] = isSecure;
    map["isRequired"] = isRequired;
    return map;
}
