#pragma once

#include <QFont>
#include <QPushButton>
#include <QTimer>
#include <array>

class QTextLayout;

// The kit's push button, filled, outlined or plain text, drawn by itself: the icon and the label
// stay together as one centred group (mirrored right to left), the label wraps to at most two
// lines and the button grows to hold them, hover and press tints and the focus ring follow the
// rounded shape, and while busy a small ring turns in place of the icon.
class KitButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined, text };

    explicit KitButton(Kind kind, QWidget *parent = nullptr);
    ~KitButton() override;

    Kind kind() const { return m_kind; }
    // A Material icon by name, drawn in the label's colour; empty for none.
    void setIconName(const QString &name);
    QString iconName() const { return m_iconName; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Corner radius; a radius of half the height or more makes a pill.
    void setRadius(int radius);
    // Letter spacing of the label, left out for scripts whose letters join.
    void setLetterSpacing(qreal pixels);
    // The disabled look of a cooldown (dark grey) instead of the faded one.
    void setCooldownLook(bool cooldown);
    // The colour of the fill, outline and label instead of the primary one (red for a
    // destructive action); an invalid colour goes back to the primary one.
    void setAccent(const QColor &color);
    QColor accent() const;
    // The icon after the label instead of before it (a "next" arrow).
    void setIconTrailing(bool trailing);

    // Where the icon and the label's lines go inside a button of this size.
    struct Content {
        QRect icon;
        QRect label;
        int lines = 0;
    };
    Content contentFor(const QSize &size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    struct Metrics {
        int padX, padY, spacing, iconSize;
    };
    Metrics metrics() const;
    QFont labelFont() const;
    // Lays the label out in lines no wider than width; gives the lines used (at most two).
    int layOut(QTextLayout &layout, int width) const;
    // The lines, widest line and height of the label laid out at width, remembered for the
    // last few widths: layouts ask for the same widths many times while a page is placed.
    struct Measure {
        int width = -1;
        int lines = 0;
        qreal textWidth = 0;
        qreal textHeight = 0;
    };
    Measure measure(int width) const;
    int labelWidthFor(int buttonWidth) const;
    QColor foreground() const;
    QPainterPath shape() const;

    Kind m_kind;
    QString m_iconName;
    bool m_busy = false;
    bool m_cooldown = false;
    bool m_iconTrailing = false;
    QColor m_accent;
    int m_radius = 16;
    qreal m_letterSpacing = 0;
    int m_angle = 0;
    QTimer m_spin;
    // What the remembered measures hold for.
    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
    mutable Qt::LayoutDirection m_measuredDirection = Qt::LeftToRight;
    mutable std::array<Measure, 4> m_measures;
    mutable size_t m_nextMeasure = 0;
};
