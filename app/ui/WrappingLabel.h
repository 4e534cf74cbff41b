#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <array>

// A word-wrapped label that remembers its height for the last few widths it was asked about:
// layouts ask a wrapped label's height for the same widths again and again while a page is
// placed and shown, and QLabel lays its text out anew for every question.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Answer {
        int width = -1;
        int height = 0;
    };
    // The answers hold for this text and font only.
    mutable QString m_text;
    mutable QFont m_font;
    mutable std::array<Answer, 4> m_answers;
    mutable size_t m_next = 0;
    void forget() const;
};
