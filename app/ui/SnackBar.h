#pragma once

#include <QWidget>

#include "ui/AppTheme.h"

// One snack bar: the message on a rounded card, as high as its wrapped text. A plain message
// sits on the theme's inverse surface; success, warning and failure on green, orange and red.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    enum class Tone { plain, success, warning, error };

    static constexpr int kPaddingX = 18;
    static constexpr int kPaddingY = 14;
    static constexpr int kRadius = 12;

    explicit SnackBar(const QString &message, QWidget *parent = nullptr, Tone tone = Tone::plain);

    QString message() const { return m_message; }
    Tone tone() const { return m_tone; }
    // The card's colour and its text's colour for a tone in a theme.
    static QColor fillFor(Tone tone, const AppTheme::Colors &colors);
    static QColor inkFor(Tone tone, const AppTheme::Colors &colors);
    // The card's width for an area of this width: the text's own width, within the margins.
    int widthFor(int areaWidth) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where the text's lines go inside a card of this width.
    QRectF textRectFor(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont textFont() const;

    QString m_message;
    Tone m_tone;
};
