#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QVariant>
#include <functional>
#include <optional>

// A stack of pages (routes). The first route is the screen of the access state; pages pushed
// above it close with a result, or with none when the user goes back.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    using ResultCallback = std::function<void(std::optional<QVariant> result)>;

    explicit Navigator(QWidget *parent = nullptr);

    // Replaces every route with this first one.
    void setFirstRoute(QWidget *page);
    void push(QWidget *page, ResultCallback onResult = {});
    // Closes the top page (never the first) with the result.
    void pop(std::optional<QVariant> result = std::nullopt);
    // Closes one page with the result wherever it lies (never the first); the pages above it
    // stay. False when the page is not a route of this navigator.
    bool close(QWidget *page, std::optional<QVariant> result = std::nullopt);
    void popUntilFirst();
    int depth() const { return int(m_routes.size()); }
    QWidget *top() const;

    // The navigator above a widget, or none.
    static Navigator *of(const QWidget *widget);

signals:
    void routesChanged();

private:
    struct Route {
        QPointer<QWidget> page;
        ResultCallback onResult;
    };
    std::vector<Route> m_routes;
};
