#pragma once

#include "features/health/VaultHealthAnalysis.h"
#include "ui/ElidedLineCache.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <vector>

// The health report's findings: one heading per section and one row per entry under it, painted
// by this one widget and only where it is exposed, so that a vault of ten thousand findings
// costs no more widgets, memory or layout than one of ten. Tapping a row names its entry.
class VaultHealthFindingList : public QWidget {
    Q_OBJECT
public:
    struct Section {
        QString heading;
        QColor color;
        QList<qsizetype> entries; // indices into the list's entries, in the order shown
        QString badge;            // every row's badge, unless badges holds one per row
        QStringList badges;
    };

    static constexpr int kSectionGap = 20;
    static constexpr int kHeadingHeight = 22;
    static constexpr int kRowGap = 8;
    static constexpr int kRowHeight = 42;
    static constexpr int kRowHeightWithUsername = 60;

    explicit VaultHealthFindingList(QList<VaultHealthEntry> entries, QWidget *parent = nullptr);

    // Sections without entries are left out.
    void setSections(QList<Section> sections);
    QStringList headings() const;
    // Rows of all sections; where a row lies, in this widget's coordinates.
    int rowCount() const { return m_rowCount; }
    QRect rowRect(int row) const;
    // The entry of the row at pos, or -1.
    qsizetype entryAt(const QPoint &pos) const;

    QSize sizeHint() const override { return QSize(400, m_height); }
    QSize minimumSizeHint() const override { return QSize(0, m_height); }

signals:
    void entryChosen(qsizetype entryIndex);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // One painted line: a section's heading (row -1) or one of its rows.
    struct Line {
        int top;
        int height;
        int section;
        int row;
    };
    int lineAt(int y) const;
    void paintRow(QPainter &painter, const Line &line, const QRect &card);

    QList<VaultHealthEntry> m_entries;
    std::vector<unsigned char> m_withUsername; // per entry: its row has a second line
    QList<Section> m_sections;
    std::vector<Line> m_lines;
    std::vector<int> m_rowLines; // per row of all sections, its line
    int m_rowCount = 0;
    int m_height = 0;
    int m_hoverLine = -1;
    int m_pressedLine = -1;
    ElidedLineCache m_texts;
};
