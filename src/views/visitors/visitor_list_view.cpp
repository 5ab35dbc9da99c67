#include "visitor_list_view.h"

#include "visitor_list_model.h"
#include "visitor_row.h"
#include "widgets/metrics.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

namespace {
constexpr int kRowGap = 8;

// Qt's own interface of a scroll area counts a scroll bar among its children only while the
// bar is visible, and hands out child(i) without checking i. A screen reader that learnt the
// count while the list showed asks for the bar's index after the page went under another
// (the bar then no longer visible): Qt read past the end of its list and took what lay there
// for an object. This one reports every child widget, shown or not, and checks the index.
class ListAccessible : public QAccessibleWidget
{
public:
    explicit ListAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Client)
    {
    }
};

QAccessibleInterface *listInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("VisitorListView") && object && object->isWidgetType())
        return new ListAccessible(static_cast<QWidget *>(object));
    return nullptr;
}
} // namespace

VisitorListView::VisitorListView(VisitorListModel *model, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
{
    static const bool installed = [] {
        QAccessible::installFactory(listInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("visitorList"));
    setAccessibleName(QStringLiteral("Visitantes"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there: a bar that came and went would change the rows' width, and with it how
    // they are laid out and how many are in view, while the guard reads them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Reachable by click (it keeps the focus when a focused row scrolls away), not by Tab:
    // Tab goes to the rows' buttons.
    setFocusPolicy(Qt::ClickFocus);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setBackgroundRole(QPalette::Window);
    m_heights = QList<int>(model->rowCount(), 0);
    connect(model, &QAbstractItemModel::modelReset, this, &VisitorListView::rebindAll);
    connect(model, &QAbstractItemModel::rowsInserted, this, &VisitorListView::rebindAll);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &VisitorListView::rebindAll);
}

int VisitorListView::rowHeight() const
{
    if (m_rowHeight == 0) {
        // What a row not yet measured is taken to be: the picture columns at full size,
        // the plate picture and the button below it.
        VisitorRow probe;
        m_rowHeight = 2 * Metrics::kRowPadding + Metrics::kRowSecondPictureHeight + 6
                      + probe.exitButton()->sizeHint().height() + kRowGap;
    }
    return m_rowHeight;
}

int VisitorListView::heightOf(int modelRow) const
{
    const int measured = m_heights.value(modelRow);
    return measured > 0 ? measured : rowHeight();
}

const QList<int> &VisitorListView::offsets() const
{
    if (m_offsetsDirty) {
        const int count = m_model->rowCount();
        m_offsets.resize(count + 1);
        int y = 0;
        for (int row = 0; row < count; ++row) {
            m_offsets[row] = y;
            y += heightOf(row);
        }
        m_offsets[count] = y;
        m_offsetsDirty = false;
    }
    return m_offsets;
}

int VisitorListView::rowAt(int y) const
{
    const QList<int> &tops = offsets();
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(tops.cbegin(), tops.cend() - 1, y);
    return int(std::max<qsizetype>(0, (it - tops.cbegin()) - 1));
}

QList<int> VisitorListView::rowsInView() const
{
    QList<int> rows = m_bound.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void VisitorListView::setEntry(QWidget *entry)
{
    m_entry = entry;
    relayout();
}

void VisitorListView::reserveBottom(int pixels)
{
    setViewportMargins(0, 0, 0, pixels);
}

void VisitorListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    for (VisitorRow *row : std::as_const(m_rows))
        row->updatePictureWidth();
    if (event->size().width() != event->oldSize().width()) {
        // Another width wraps the details otherwise: every height is measured again.
        m_heights.fill(0);
        m_offsetsDirty = true;
    }
    updateScrollRange();
    relayout();
}

void VisitorListView::scrollContentsBy(int, int)
{
    relayout();
}

void VisitorListView::updateScrollRange()
{
    const int total = offsets().constLast();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

VisitorRow *VisitorListView::freeRow(qint64 id)
{
    // A row that showed this visitor last shows it again as it is: no text changes, so
    // nothing is laid out anew. A keystroke in the filter mostly keeps the rows at the top.
    for (qsizetype i = m_free.size() - 1; i >= 0; --i) {
        if (m_free[i]->visitorId() == id)
            return m_free.takeAt(i);
    }
    if (!m_free.isEmpty())
        return m_free.takeLast();
    auto *row = new VisitorRow(viewport());
    row->installEventFilter(this); // its layout done anew: measured again
    for (QWidget *control : row->focusChain())
        control->installEventFilter(this);
    connect(row, &VisitorRow::pictureTapped, this, &VisitorListView::pictureTapped);
    connect(row, &VisitorRow::exitRequested, this, [this, row](qint64 id) { emit exitRequested(row, id); });
    m_rows.append(row);
    return row;
}

void VisitorListView::release(int modelRow, bool hide)
{
    VisitorRow *row = m_bound.take(modelRow);
    // Its button must not keep the focus while it shows someone else: Space would then
    // register another visitor's exit.
    if (row->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    if (hide)
        row->hide();
    m_free.append(row);
}

void VisitorListView::rebindAll()
{
    // The focused row keeps the focus only if it still shows the same visitor.
    QWidget *focus = QApplication::focusWidget();
    qint64 focusedId = -1;
    int focusedRow = -1;
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
        if (it.value()->isAncestorOf(focus)) {
            focusedId = it.value()->visitorId();
            focusedRow = it.key();
        }
    }
    const int count = m_model->rowCount();
    const bool sameVisitor = focusedRow >= 0 && focusedRow < count && m_model->visitor(focusedRow).id == focusedId;
    m_heights = QList<int>(count, 0);
    m_offsetsDirty = true;
    // The rows stay shown while they are bound again: hidden and shown, each would be laid
    // out and painted twice. Those left over go at the end.
    for (const int modelRow : m_bound.keys()) {
        if (sameVisitor && modelRow == focusedRow)
            continue;
        release(modelRow, false);
    }
    if (sameVisitor)
        m_bound.value(focusedRow)->bind(m_model->visitor(focusedRow), focusedRow);
    updateScrollRange();
    relayout();
    for (VisitorRow *row : std::as_const(m_free)) {
        if (row->isVisible())
            row->hide();
    }
}

void VisitorListView::relayout()
{
    if (m_laying)
        return;
    m_laying = true;
    const int count = m_model->rowCount();
    const int scroll = verticalScrollBar()->value();
    const int width = viewport()->width();
    const int bottom = scroll + viewport()->height();
    const int first = count > 0 ? rowAt(scroll) : 0;
    // Rows from the first in view down: each is bound and measured, and placed under the
    // one before. Rows above keep their heights, so the first row does not move.
    int y = count > 0 ? offsets().at(first) : 0;
    int last = first - 1;
    for (int modelRow = first; modelRow < count && y < bottom; ++modelRow) {
        VisitorRow *row = m_bound.value(modelRow);
        if (!row) {
            const Visitor &visitor = m_model->visitor(modelRow);
            row = freeRow(visitor.id);
            row->bind(visitor, modelRow);
            m_bound.insert(modelRow, row);
        }
        row->arrangeFor(width);
        const int needed = row->heightForWidth(width) + kRowGap;
        if (m_heights.value(modelRow) != needed && modelRow < m_heights.size()) {
            m_heights[modelRow] = needed;
            m_offsetsDirty = true;
        }
        row->setGeometry(0, y - scroll, width, needed - kRowGap);
        row->show();
        y += needed;
        last = modelRow;
    }
    for (const int modelRow : m_bound.keys()) {
        if (modelRow < first || modelRow > last)
            release(modelRow);
    }
    QWidget *previous = m_entry;
    for (int modelRow = first; modelRow <= last; ++modelRow) {
        for (QWidget *control : m_bound.value(modelRow)->focusChain()) {
            if (previous)
                QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    m_laying = false;
    if (m_offsetsDirty) {
        updateScrollRange();
        if (verticalScrollBar()->value() != scroll)
            relayout(); // the range held the position elsewhere
    }
}

void VisitorListView::remeasureLater()
{
    // A row laid out anew (another arrangement, other texts) answers its final height only
    // once its inner layouts have taken their new sizes, each on its own pass of the event
    // loop: measured before, it would keep a blank band, or squeeze its pictures under the
    // button. Its own layout request comes last, and the rows are measured again after it.
    if (m_remeasurePending)
        return;
    m_remeasurePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_remeasurePending = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void VisitorListView::ensureVisible(int modelRow)
{
    const int top = offsets().at(modelRow);
    const int bottom = top + heightOf(modelRow) - kRowGap;
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
}

bool VisitorListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && qobject_cast<VisitorRow *>(watched)) {
        remeasureLater();
        return false;
    }
    VisitorRow *row = nullptr;
    for (QObject *up = watched->parent(); up && !row; up = up->parent())
        row = qobject_cast<VisitorRow *>(up);
    if (!row)
        return QAbstractScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        ensureVisible(row->modelRow());
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        const bool backward = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (forward || backward) {
            const QList<QWidget *> chain = row->focusChain();
            const qsizetype at = chain.indexOf(static_cast<QWidget *>(watched));
            const qsizetype next = at + (forward ? 1 : -1);
            if (at >= 0 && next >= 0 && next < chain.size()) {
                chain[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
            // Out of the row: into the next one's first control, or the one before's last.
            const int target = row->modelRow() + (forward ? 1 : -1);
            if (target >= 0 && target < m_model->rowCount()) {
                ensureVisible(target);
                if (VisitorRow *other = m_bound.value(target)) {
                    const QList<QWidget *> into = other->focusChain();
                    (forward ? into.first() : into.last())->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                }
                return true;
            }
            if (backward && m_entry) {
                m_entry->setFocus(Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
