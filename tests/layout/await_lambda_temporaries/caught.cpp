// Each awaited call below hands a lambda temporary to a coroutine; the check must name this file.
QCoro::Task<void> listEverything(Store &store)
{
    auto seen = std::make_shared<QStringList>();
    const auto items = co_await store.visitAll([seen](const Item &item) { *seen << item.id; });
}
