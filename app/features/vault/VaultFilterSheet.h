#pragma once

#include <QWidget>

class TextStateHolder;
class QVBoxLayout;

// The filter-and-sort sheet: sort by title either way, filter by tag. A tap sets the shared
// holder at once; the sheet stays open and marks the new choice.
class VaultFilterSheet : public QWidget {
    Q_OBJECT
public:
    VaultFilterSheet(TextStateHolder &sort, TextStateHolder &filter, QWidget *parent = nullptr);

    static VaultFilterSheet *show(QWidget *context, TextStateHolder &sort, TextStateHolder &filter);

private:
    void rebuild();

    TextStateHolder &m_sort;
    TextStateHolder &m_filter;
    QVBoxLayout *m_column;
};
