#pragma once

#include <QTextEdit>

// Selectable read-only text that breaks between any two characters, so a long word (a
// generated password) is shown whole over as many lines as it needs; its height follows its
// width.
class BreakAnywhereText : public QTextEdit {
    Q_OBJECT
public:
    explicit BreakAnywhereText(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return toPlainText(); }
    // The lines the text takes at the current width.
    int lineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_lastHeight = -1;
};
