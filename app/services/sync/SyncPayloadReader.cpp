#include "services/sync/SyncPayloadReader.h"

#include "core/JsonEventParser.h"
#include "core/JsonInteger.h"
#include "core/crypto/StrictText.h"
#include "services/sync/SyncErrors.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

// Parser events for the payload. Containers are tracked on a stack of roles, so that the
// contents of anything the payload does not use are passed over.
class PayloadEvents : public BoundedJson::SaxTypes {
public:
    enum class Items { Absent, NotList, List };

    bool null() { return scalar(VaultItemValue{VaultItemValue::Null, {}, 0}); }
    bool boolean(bool) { return scalar(VaultItemValue{VaultItemValue::Other, {}, 0}); }
    bool number_integer(number_integer_t value) { return scalar(VaultItemValue{VaultItemValue::Integer, {}, value}); }
    // One above the signed 64-bit range is no integer of an item, as in the tree's reading.
    bool number_unsigned(number_unsigned_t value)
    {
        if (!JsonInteger::fitsSigned(value))
            return scalar(VaultItemValue{VaultItemValue::Other, {}, 0});
        return scalar(VaultItemValue{VaultItemValue::Integer, {}, static_cast<qint64>(value)});
    }
    bool number_float(number_float_t, const string_t &) { return scalar(VaultItemValue{VaultItemValue::Other, {}, 0}); }
    bool binary(binary_t &) { return scalar(VaultItemValue{VaultItemValue::Other, {}, 0}); }

    bool string(string_t &text)
    {
        // Only item fields keep their texts; converting anything else would be wasted work.
        if (top() == Role::Item && m_field)
            *m_field = VaultItemValue{VaultItemValue::Text, VaultItemValue::textFromUtf8(text), 0};
        else
            scalar(VaultItemValue{VaultItemValue::Text, {}, 0});
        return true;
    }

    bool key(string_t &name)
    {
        if (top() == Role::Root)
            m_rootKey = std::move(name);
        else if (top() == Role::Item)
            m_field = m_building ? m_fields.field(name) : nullptr;
        return true;
    }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        // The parser's message quotes the input, so only the fact is kept.
        m_malformed = true;
        return false;
    }

    bool malformed() const { return m_malformed; }
    bool rootIsObject() const { return m_rootIsObject; }
    const std::optional<VaultItemValue> &version() const { return m_version; }
    Items items() const { return m_items; }
    QList<VaultItem> takeItems() { return std::move(m_list); }
    const std::optional<VaultItemTypeError> &itemError() const { return m_itemError; }

private:
    enum class Role { None, Root, ItemList, Item, Skipped };

    Role top() const { return m_roles.empty() ? Role::None : m_roles.back(); }

    // A value that is not a container, in whatever place it stands.
    bool scalar(const VaultItemValue &value)
    {
        switch (top()) {
        case Role::None:
            m_rootIsObject = false;
            break;
        case Role::Root:
            if (m_rootKey == "version")
                m_version = value;
            else if (m_rootKey == "items")
                startItems(Items::NotList);
            break;
        case Role::ItemList:
            itemFailed(VaultItemTypeError("VaultItem must be a map"));
            break;
        case Role::Item:
            if (m_field)
                *m_field = value;
            break;
        case Role::Skipped:
            break;
        }
        return true;
    }

    bool open(bool object)
    {
        Role role = Role::Skipped;
        switch (top()) {
        case Role::None:
            m_rootIsObject = object;
            if (object)
                role = Role::Root;
            break;
        case Role::Root:
            if (m_rootKey == "version") {
                m_version = VaultItemValue{VaultItemValue::Other, {}, 0};
            } else if (m_rootKey == "items") {
                startItems(object ? Items::NotList : Items::List);
                if (!object)
                    role = Role::ItemList;
            }
            break;
        case Role::ItemList:
            if (object) {
                role = Role::Item;
                m_fields = VaultItemFields();
                m_field = nullptr;
            } else {
                itemFailed(VaultItemTypeError("VaultItem must be a map"));
            }
            break;
        case Role::Item:
            if (m_field)
                *m_field = VaultItemValue{VaultItemValue::Other, {}, 0};
            m_field = nullptr;
            break;
        case Role::Skipped:
            break;
        }
        m_roles.push_back(role);
        return true;
    }

    bool close()
    {
        const Role closed = top();
        m_roles.pop_back();
        if (closed == Role::Item) {
            m_field = nullptr;
            if (m_building) {
                try {
                    m_list.append(VaultItem::fromFields(std::move(m_fields)));
                } catch (const VaultItemTypeError &error) {
                    itemFailed(error);
                }
            }
        }
        return true;
    }

    // A later "items" key replaces an earlier one, as in the document tree.
    void startItems(Items kind)
    {
        m_items = kind;
        m_list.clear();
        m_itemError.reset();
        m_building = kind == Items::List;
    }

    // The first bad item decides; the rest of the list is only checked for well-formedness.
    void itemFailed(const VaultItemTypeError &error)
    {
        if (!m_building)
            return;
        m_itemError = error;
        m_building = false;
        m_list.clear();
    }

    std::vector<Role> m_roles;
    std::string m_rootKey;
    bool m_malformed = false;
    bool m_rootIsObject = false;
    std::optional<VaultItemValue> m_version;
    Items m_items = Items::Absent;
    bool m_building = false;
    QList<VaultItem> m_list;
    std::optional<VaultItemTypeError> m_itemError;
    VaultItemFields m_fields;
    VaultItemValue *m_field = nullptr;
};

// The writer's own form, read without the general parser: exactly the keys, their order and
// the kinds SyncEnvelope writes, no white space, texts without escapes. Anything else gives
// nothing and goes to the general reader, so both accept the same documents and give the
// same items; this one is only quicker (the general lexer dominates a sync).
class WriterFormReader {
public:
    explicit WriterFormReader(QByteArrayView text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    std::optional<QList<VaultItem>> read()
    {
        QList<VaultItem> items;
        if (!literal(R"({"version":1,"items":[)"))
            return std::nullopt;
        if (literal("]}"))
            return atEnd() ? std::optional(items) : std::nullopt;
        while (true) {
            VaultItem item;
            qint64 deleted = 0;
            if (!literal(R"({"id":)") || !text(&item.id) || !literal(R"(,"title":)") || !text(&item.title) ||
                !literal(R"(,"category_type":)") || !text(&item.categoryType) || !literal(R"(,"encrypted_payload":)") ||
                !text(&item.encryptedPayload) || !literal(R"(,"color":)") || !integer(&item.color) ||
                !literal(R"(,"created_at":)") || !integer(&item.createdAt) || !literal(R"(,"updated_at":)") ||
                !integer(&item.updatedAt) || !literal(R"(,"deleted":)") || !integer(&deleted) || !literal("}"))
                return std::nullopt;
            item.deleted = deleted == 1;
            items.append(std::move(item));
            if (literal(","))
                continue;
            if (literal("]}") && atEnd())
                return items;
            return std::nullopt;
        }
    }

private:
    bool atEnd() const { return m_at == m_end; }

    template <std::size_t N> bool literal(const char (&expected)[N])
    {
        constexpr std::size_t length = N - 1;
        if (std::size_t(m_end - m_at) < length || std::memcmp(m_at, expected, length) != 0)
            return false;
        m_at += length;
        return true;
    }

    bool text(QString *out)
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        const char *start = ++m_at;
        bool ascii = true;
        for (; m_at != m_end; ++m_at) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"')
                break;
            if (c < 0x20 || c == '\\')
                return false;
            ascii = ascii && c < 0x80;
        }
        if (m_at == m_end)
            return false;
        const qsizetype length = m_at - start;
        ++m_at;
        if (ascii) {
            *out = QString::fromLatin1(start, length);
            return true;
        }
        // Malformed UTF-8 is the general parser's to refuse.
        auto decoded = StrictText::fromUtf8(QByteArray::fromRawData(start, length));
        if (!decoded)
            return false;
        *out = std::move(*decoded);
        return true;
    }

    bool integer(qint64 *out)
    {
        const char *start = m_at;
        const char *digits = m_at != m_end && *m_at == '-' ? m_at + 1 : m_at;
        const char *stop = digits;
        while (stop != m_end && *stop >= '0' && *stop <= '9')
            ++stop;
        // At most 18 digits, so that every value fits, and no leading zero.
        const auto count = stop - digits;
        if (count == 0 || count > 18 || (count > 1 && *digits == '0'))
            return false;
        // A fraction or an exponent makes it a floating-point number.
        if (stop != m_end && (*stop == '.' || *stop == 'e' || *stop == 'E'))
            return false;
        std::from_chars(start, stop, *out);
        m_at = stop;
        return true;
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

QList<VaultItem> SyncPayloadReader::read(QByteArrayView payloadJson, bool checkVersion)
{
    if (payloadJson.isEmpty())
        return {};
    if (auto items = WriterFormReader(payloadJson).read())
        return std::move(*items);
    PayloadEvents events;
    // Nesting past the common limit reads as malformed JSON.
    const bool wellFormed = BoundedJson::saxParse(payloadJson, events);
    if (!wellFormed || events.malformed())
        throw SyncFormatError(SyncErrors::kPayloadNotJson);
    if (!events.rootIsObject())
        throw SyncFormatError(SyncErrors::kPayloadNotObject);
    if (checkVersion && events.version()) {
        const VaultItemValue &version = *events.version();
        if (version.kind != VaultItemValue::Integer)
            throw SyncFormatError(SyncErrors::kVersionNotInteger);
        if (version.integer != 1)
            throw SyncException(SyncErrors::kUnsupportedVersion + std::to_string(version.integer));
    }
    switch (events.items()) {
    case PayloadEvents::Items::Absent:
        return {};
    case PayloadEvents::Items::NotList:
        throw SyncFormatError(SyncErrors::kItemsNotList);
    case PayloadEvents::Items::List:
        break;
    }
    if (events.itemError())
        throw *events.itemError();
    return events.takeItems();
}
