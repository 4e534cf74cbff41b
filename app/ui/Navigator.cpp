/*
 * Keeps the routes as a vector of page and result callback, and the stacked widget shows the last
 * one. A page that leaves the vector is taken out of the stack and deleted later. Its result
 * callback runs only after routesChanged.
 */
#include "ui/Navigator.h"

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
}

void Navigator::setFirstRoute(QWidget *page)
{
    // The old routes are set aside before the new page is added, so a page that was already a
    // route is kept rather than deleted.
    std::vector<Route> old;
    old.swap(m_routes);
    m_routes.push_back({page, {}});
    addWidget(page);
    setCurrentWidget(page);
    for (Route &route : old) {
        if (route.page && route.page != page) {
            removeWidget(route.page);
            route.page->deleteLater();
        }
    }
    emit routesChanged();
}

void Navigator::push(QWidget *page, ResultCallback onResult)
{
    m_routes.push_back({page, std::move(onResult)});
    addWidget(page);
    setCurrentWidget(page);
    emit routesChanged();
}

void Navigator::pop(std::optional<QVariant> result)
{
    if (m_routes.size() <= 1)
        return;
    // The route is moved out first, so its callback runs with the page already gone from the stack
    // and may push or pop again.
    Route route = std::move(m_routes.back());
    m_routes.pop_back();
    if (QWidget *below = top())
        setCurrentWidget(below);
    if (route.page) {
        removeWidget(route.page);
        route.page->deleteLater();
    }
    emit routesChanged();
    if (route.onResult)
        route.onResult(std::move(result));
}

bool Navigator::close(QWidget *page, std::optional<QVariant> result)
{
    if (!page)
        return false;
    if (m_routes.size() > 1 && m_routes.back().page == page) {
        pop(std::move(result));
        return true;
    }
    // The search starts past the first route, which close never removes.
    for (auto it = m_routes.begin() + (m_routes.empty() ? 0 : 1); it != m_routes.end(); ++it) {
        if (it->page != page)
            continue;
        Route route = std::move(*it);
        m_routes.erase(it);
        removeWidget(page);
        page->deleteLater();
        emit routesChanged();
        if (route.onResult)
            route.onResult(std::move(result));
        return true;
    }
    return false;
}

void Navigator::popUntilFirst()
{
    while (m_routes.size() > 1)
        pop();
}

QWidget *Navigator::top() const
{
    return m_routes.empty() ? nullptr : m_routes.back().page.data();
}

Navigator *Navigator::of(const QWidget *widget)
{
    // The search begins at the parent, so a navigator asked about itself finds the one above it.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}
