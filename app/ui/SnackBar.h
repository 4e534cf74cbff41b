#pragma once

#include <QWidget>

// One snack bar: the message on a rounded inverse-surface card, as high as its wrapped text.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaddingX = 18;
    static constexpr int kPaddingY = 14;
    static constexpr int kRadius = 12;

    explicit SnackBar(const QString &message, QWidget *parent = nullptr);

    QString message() const { return m_message; }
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
};
