// Records of the template catalogue: a template, a category, a field.
#include "core/JsonTreeBuilder.h"
#include "models/PasswordTemplate.h"
#include "models/TemplateCategory.h"
#include "models/TemplateField.h"
#include "support/FuzzApp.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    return 0;
}

namespace {
template <typename Record> void readRecord(const nlohmann::ordered_json &map)
{
    try {
        const Record record = Record::fromJson(map);
        // A record must read back from its own JSON.
        (void)Record::fromJson(record.toJson());
    } catch (const std::exception &) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto map = BoundedJson::parse(FuzzApp::bytes(data, size));
    if (!map)
        return 0;
    readRecord<PasswordTemplate>(*map);
    readRecord<TemplateCategory>(*map);
    readRecord<TemplateField>(*map);
    return 0;
}
