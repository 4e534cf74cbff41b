#pragma once

#include <QDBusMessage>
#include <QObject>
#include <optional>

// Whether the desktop prefers dark colours: the desktop portal's "color-scheme" setting when a
// portal answers, else the lightness of the palette the application started with.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    explicit SystemColorScheme(QObject *parent = nullptr);

    bool prefersDark() const { return m_portal.value_or(m_paletteDark); }
    // Whether the portal's first answer (or its absence) is in.
    bool isSettled() const { return m_settled; }

signals:
    void changed(bool prefersDark);

private slots:
    void onSettingChanged(const QDBusMessage &message);

private:
    void setPortalValue(uint value);

    std::optional<bool> m_portal;
    bool m_paletteDark = false;
    bool m_settled = false;
    bool m_changeSeen = false;
};
