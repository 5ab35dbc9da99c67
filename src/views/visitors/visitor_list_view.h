#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

class VisitorListModel;
class VisitorRow;

// The visitor list on screen: a few real row widgets (as many as fit in view, and one
// more), placed over the rows in view and bound to them again as the list scrolls; never a
// widget per visitor. A row is as tall as its details need; rows never shown count with the
// least height a row can have, and take their own once they have been in view. Real widgets rather than painted ones, so that screen readers and the
// keyboard reach each row's "Reg. salida". Tab and Shift+Tab walk the rows' buttons in the
// list's order, scrolling to keep the focused row in view.
class VisitorListView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit VisitorListView(VisitorListModel *model, QWidget *parent = nullptr);

    // The least height of a row (its picture columns), and the height of a given row.
    int rowHeight() const;
    int heightOf(int modelRow) const;
    // Model rows shown now, top to bottom.
    QList<int> rowsInView() const;
    // Row widgets made so far.
    int rowWidgetCount() const { return int(m_rows.size()); }
    VisitorRow *rowWidget(int modelRow) const { return m_bound.value(modelRow); }
    void ensureVisible(int modelRow);
    // Where Tab comes from into the list (the filter field's last control): Shift+Tab on the
    // first row goes back there.
    void setEntry(QWidget *entry);
    // Keeps the lowest `pixels` of the list free of rows (a notice shows there); the rows
    // above stay where they are.
    void reserveBottom(int pixels);

signals:
    void pictureTapped(const QString &path);
    void exitRequested(QPointer<QWidget> row, qint64 id);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void remeasureLater();
    void rebindAll();
    void relayout();
    void updateScrollRange();
    const QList<int> &offsets() const;
    int rowAt(int y) const;
    VisitorRow *freeRow(qint64 id);
    void release(int modelRow, bool hide = true);

    VisitorListModel *m_model;
    QList<VisitorRow *> m_rows; // every row widget, bound or free
    QHash<int, VisitorRow *> m_bound;
    QList<VisitorRow *> m_free;
    QPointer<QWidget> m_entry;
    mutable int m_rowHeight = 0;
    QList<int> m_heights;           // measured heights, 0 where a row was never in view
    mutable QList<int> m_offsets;   // top of each row, and the end: computed when asked
    mutable bool m_offsetsDirty = true;
    bool m_laying = false;
    bool m_remeasurePending = false;
};
