#include "core/JsonTextForm.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace JsonTextForm {

namespace {

using Json = nlohmann::ordered_json;

QString scalarText(const Json &value)
{
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Integers in decimal as the library writes them, without building its serialiser; only
    // floating-point numbers need its shortest round-trip form.
    if (value.is_number_unsigned())
        return QString::number(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return QString::number(value.get<std::int64_t>());
    if (value.is_number())
        return QString::fromStdString(value.dump());
    return QString();
}

} // namespace

QString of(const Json &value)
{
    if (!value.is_structured())
        return scalarText(value);
    // Walked with a stack of its own rather than by recursion, so that no nesting, however
    // deep, can exhaust the call stack.
    struct Frame {
        const Json *container;
        Json::const_iterator next;
        bool first;
    };
    QString text;
    std::vector<Frame> stack;
    const auto open = [&text, &stack](const Json &container) {
        text += container.is_object() ? QLatin1Char('{') : QLatin1Char('[');
        stack.push_back({&container, container.cbegin(), true});
    };
    open(value);
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.container->cend()) {
            text += frame.container->is_object() ? QLatin1Char('}') : QLatin1Char(']');
            stack.pop_back();
            continue;
        }
        if (!frame.first)
            text += QStringLiteral(", ");
        frame.first = false;
        const auto element = frame.next++;
        if (frame.container->is_object())
            text += QString::fromStdString(element.key()) + QStringLiteral(": ");
        // `frame` is not used past this point: opening a child may move the stack.
        if (element->is_structured())
            open(*element);
        else
            text += scalarText(*element);
    }
    return text;
}

} // namespace JsonTextForm
