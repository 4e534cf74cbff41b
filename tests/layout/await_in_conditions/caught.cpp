// The awaited call below sits in an if's condition; the check must name this file.
QCoro::Task<bool> unlockIfStored(Keychain &keychain)
{
    if (const auto key = co_await keychain.read(QStringLiteral("key")); key.has_value())
        co_return true;
    co_return false;
}
