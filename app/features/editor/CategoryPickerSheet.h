#pragma once

#include <QFrame>
#include <functional>
#include <optional>

// The sixteen built-in categories in their groups (basic, finance, network); a tap answers
// with the category type. The tile of selectedId carries a check mark.
class CategoryPickerSheet : public QFrame {
    Q_OBJECT
public:
    using Answer = std::function<void(std::optional<QString> categoryType)>;

    CategoryPickerSheet(std::optional<QString> selectedId, QWidget *context, QWidget *parent = nullptr);

    // Opens the sheet over the window of context; the answer is none when it is dismissed.
    static QWidget *show(QWidget *context, std::optional<QString> selectedId, Answer answer);

    QSize sizeHint() const override;

signals:
    void chosen(const QString &categoryType);

private:
    QWidget *m_context;
};
