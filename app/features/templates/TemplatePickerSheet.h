#pragma once

#include "models/PasswordTemplate.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class QLayout;
class TemplateCatalogueProviders;

// The choice of the template picker: a template, or none for manual entry.
struct TemplatePickerResult {
    std::optional<PasswordTemplate> templateEntry;
};

// The sheet that asks which service a new login is for: manual entry first, then the
// catalogue's templates with their logos, narrowed by category chips and a search text.
class TemplatePickerSheet : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<TemplatePickerResult>)>;

    // Opens the sheet over the window of context; done gets the result, or none when the
    // sheet was dismissed. The chosen category and search text start empty on every opening.
    static TemplatePickerSheet *show(QWidget *context, TemplateCatalogueProviders &catalogue, Done done);

    TemplatePickerSheet(TemplateCatalogueProviders &catalogue, int height, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(560, m_height); }
    QLineEdit *searchField() const { return m_search; }
    // The rows' titles in order, manual entry first (for tests and screenshots).
    QStringList rowTitles() const;
    // The chip of a category, or none.
    QWidget *chip(const QString &categoryId) const;
    // Taps a row: 0 is manual entry.
    void chooseRow(int row);

signals:
    void chosen(const TemplatePickerResult &result);

private:
    static void clearLayout(QLayout *layout);
    void rebuildChips();
    void rebuildRows();
    QWidget *makeRow(const QString &title, const QString &subtitle, QWidget *mark, std::function<void()> onTap);

    TemplateCatalogueProviders &m_catalogue;
    int m_height;
    QLineEdit *m_search;
    QWidget *m_chipRow;
    QHBoxLayout *m_chipLayout;
    QScrollArea *m_scroll;
    QWidget *m_rows;
    QVBoxLayout *m_rowLayout;
    QList<std::function<void()>> m_taps;
    QStringList m_titles;
    QHash<QString, QWidget *> m_chips;
};
