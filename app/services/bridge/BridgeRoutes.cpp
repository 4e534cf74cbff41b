/*
 * Routes bridge requests to vault operations and answers each with a compact JSON body. GET
 * /status is answered whatever the lock state, every other route first needs the vault unlocked,
 * and unmatched method and path pairs get 404. Request bodies are parsed for the listed members
 * only, with UTF-8 checked first, and any parse failure becomes a FormatException message. Each
 * handler catches exceptions from the vault and returns their text under "error" with success
 * false.
 */
#include "services/bridge/BridgeRoutes.h"

#include "core/JsonEventParser.h"
#include "core/JsonMemberStreams.h"
#include "core/crypto/StrictText.h"
#include "models/PasskeyCredential.h"

#include <nlohmann/json.hpp>
#include <variant>

using json = nlohmann::ordered_json;

namespace {

// Keeps whatever headers the given response carries and replaces only its status and body.
BridgeHttpResponse withBody(BridgeHttpResponse response, int status, const json &body)
{
    response.status = status;
    response.body = BridgeRoutes::toBody(body);
    return response;
}

json failure(const std::string &error)
{
    return json{{"success", false}, {"error", error}};
}

// The members of the request body that the route reads, or the text form of why the body is
// not a JSON object. Nothing else of the body is built. The parser's own message is not used:
// it would quote the body.
std::variant<json, std::string> parseObject(const QByteArray &body, std::initializer_list<std::string_view> keys,
                                            BoundedJson::Containers containers, BoundedJson::RecordKeys recordKeys = {})
{
    // Invalid UTF-8 is reported before any JSON parsing, with a message of its own.
    if (!StrictText::fromUtf8(body))
        return std::string("FormatException: Invalid UTF-8 byte");
    if (auto members = BoundedJson::parseObjectMembers(body, keys, containers, recordKeys))
        return std::move(*members);
    // Which of the two it is matters to the message only; a second pass, building nothing.
    if (!BoundedJson::accept(body))
        return std::string("FormatException: Invalid JSON");
    return std::string("FormatException: Expected a JSON object");
}

// Any JSON value in its text form; an absent key gives the empty text.
std::string textForm(const json &object, const char *key)
{
    // A missing or null key gives empty text, a string gives its bare characters, and anything
    // else gives its compact JSON: the number 42 gives "42".
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

} // namespace

QByteArray BridgeRoutes::toBody(const nlohmann::ordered_json &body)
{
    // The output is compact, non-ASCII is written as UTF-8, and invalid UTF-8 in strings is
    // replaced instead of throwing.
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

BridgeHttpResponse BridgeRoutes::payloadTooLarge(BridgeHttpResponse response) const
{
    return withBody(std::move(response), 413, failure("PAYLOAD_TOO_LARGE"));
}

BridgeHttpResponse BridgeRoutes::vaultLocked(BridgeHttpResponse response) const
{
    return withBody(std::move(response), 423,
                    json{{"success", false},
                         {"error", "DESKTOP_VAULT_LOCKED"},
                         {"message", "Masaüstü uygulamasında kasa kilitli. Lütfen önce Drennvale masaüstü "
                                     "uygulamasının kilidini açın."}});
}

QCoro::Task<BridgeHttpResponse> BridgeRoutes::route(BridgeHttpRequest request, BridgeHttpResponse response)
{
    const QByteArray &method = request.method;
    const QByteArray &path = request.path;
    // Status is answered before the lock check, so it reports the lock state even while locked.
    if (method == "GET" && path == "/status") {
        co_return withBody(std::move(response), 200,
                           json{{"success", true}, {"unlocked", m_vault.isUnlocked()}, {"platform", "macos"}});
    }
    // Every route but /status, unknown paths included, answers 423 while locked, so a 404 is only
    // seen when unlocked.
    if (!m_vault.isUnlocked())
        co_return vaultLocked(std::move(response));
    if (method == "GET" && path == "/vault")
        co_return co_await readVault(std::move(response));
    if (method == "POST" && path == "/vault")
        co_return co_await mergeVault(std::move(request), std::move(response));
    if (method == "POST" && path == "/passkey/assert")
        co_return co_await assertPasskey(std::move(request), std::move(response));
    co_return withBody(std::move(response), 404, failure("NOT_FOUND"));
}

QCoro::Task<BridgeHttpResponse> BridgeRoutes::readVault(BridgeHttpResponse response)
{
    try {
        const QString envelope = co_await m_vault.exportEnvelope();
        co_return withBody(std::move(response), 200, json{{"success", true}, {"vaultData", envelope.toStdString()}});
    } catch (const std::exception &error) {
        // Export failures are answered 500, with the exception's text as the error.
        co_return withBody(std::move(response), 500, failure(error.what()));
    }
}

QCoro::Task<BridgeHttpResponse> BridgeRoutes::mergeVault(BridgeHttpRequest request, BridgeHttpResponse response)
{
    const auto parsed = parseObject(request.body, {"fileContent"}, BoundedJson::Containers::Empty);
    if (const auto *error = std::get_if<std::string>(&parsed))
        co_return withBody(std::move(response), 400, failure(*error));
    const json &object = std::get<json>(parsed);
    const auto it = object.find("fileContent");
    // A missing, null or empty fileContent is MISSING_FILE_CONTENT; a present non-text value such
    // as 5 falls through to the format error below.
    if (it == object.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string &>().empty()))
        co_return withBody(std::move(response), 400, failure("MISSING_FILE_CONTENT"));
    if (!it->is_string())
        co_return withBody(std::move(response), 400, failure("FormatException: fileContent must be a text"));
    const std::string &content = it->get_ref<const std::string &>();
    try {
        const BridgeMergeResult merged = co_await m_vault.mergeEnvelope(QString::fromStdString(content));
        // The refresh is bumped only when the merge wrote at least one item locally.
        if (merged.appliedLocally > 0)
            m_vault.bumpVaultRefresh();
        co_return withBody(std::move(response), 200,
                           json{{"success", true},
                                {"vaultData", merged.vaultData.toStdString()},
                                {"appliedLocally", merged.appliedLocally}});
    } catch (const std::exception &error) {
        // Merge failures are answered 400, not 500, with the exception's text.
        co_return withBody(std::move(response), 400, failure(error.what()));
    }
}

QCoro::Task<BridgeHttpResponse> BridgeRoutes::assertPasskey(BridgeHttpRequest request, BridgeHttpResponse response)
{
    // The passkey is read as the signer reads it, a flat record of its own keys: a body of any
    // shape then costs about its size.
    const auto parsed = parseObject(request.body, {"passkey", "challenge", "origin"}, BoundedJson::Containers::Record,
                                    PasskeyCredential::kJsonKeys);
    // On this route an unreadable body is refused with 403, where mergeVault answers 400.
    if (const auto *error = std::get_if<std::string>(&parsed))
        co_return withBody(std::move(response), 403, failure(*error));
    const json &object = std::get<json>(parsed);
    const auto passkey = object.find("passkey");
    const std::string challenge = textForm(object, "challenge");
    const std::string origin = textForm(object, "origin");
    // Challenge and origin go through textForm, so a numeric challenge 7 passes as "7". Only a
    // missing, null or empty value fails, and the passkey must be a JSON object.
    if (passkey == object.end() || !passkey->is_object() || challenge.empty() || origin.empty())
        co_return withBody(std::move(response), 400, failure("INVALID_PASSKEY_REQUEST"));
    try {
        const BridgeAssertionResult signedResult =
            co_await m_vault.signAssertion(*passkey, QString::fromStdString(challenge), QString::fromStdString(origin));
        co_return withBody(std::move(response), 200,
                           json{{"success", true},
                                {"assertion", signedResult.assertion},
                                {"updatedPasskey", signedResult.updatedPasskey}});
    } catch (const std::exception &error) {
        // Signing failures are answered 403, with the exception's text.
        co_return withBody(std::move(response), 403, failure(error.what()));
    }
}
