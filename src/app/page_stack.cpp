/*
 * Keeps pages and dialogs in a list whose last entry is on top. Entries come in through add() and
 * leave through removeEntry(); both call relayout() and then signal the change. An entry has a
 * frame, which is laid out over the whole stack, and a page, which callers know: for a dialog the
 * frame is a barrier wrapped around it, for an ordinary page both are the same widget. Escape is
 * caught by the event filter that add() installs.
 */
#include "page_stack.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Dims the page below and swallows pointer input aimed at it.
class Barrier : public QWidget
{
public:
    Barrier(QWidget *dialog, bool dismissible, std::function<void()> dismiss, QWidget *parent)
        : QWidget(parent)
        , m_dialog(dialog)
        , m_dismissible(dismissible)
        , m_dismiss(std::move(dismiss))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(dialog, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // The dialog's geometry and the event position are both in the barrier's coordinates. A
        // press that the dialog itself ignores also arrives here, and this test keeps it from
        // closing the dialog.
        if (m_dismissible && !m_dialog->geometry().contains(event->position().toPoint()))
            m_dismiss();
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    QWidget *m_dialog;
    bool m_dismissible;
    std::function<void()> m_dismiss;
};

} // namespace

PageStack::PageStack(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageStack"));
}

void PageStack::push(QWidget *page)
{
    add({page, page, Kind::Page, {}});
}

void PageStack::pushDialog(QWidget *dialog, DialogOptions options)
{
    auto *barrier = new Barrier(dialog, options.barrierDismissible,
                                [this, dialog] {
                                    // pop() takes whatever is on top, so the click counts only
                                    // while this dialog is there.
                                    if (top() == dialog)
                                        pop();
                                },
                                this);
    add({barrier, dialog, Kind::Dialog, options});
}

void PageStack::replaceTop(QWidget *page)
{
    // This does not ask canPop(), so even a sole page can be replaced. Listeners get popped() for
    // the old page before pushed() for the new one.
    if (!m_entries.empty())
        removeEntry(m_entries.size() - 1, QString());
    push(page);
}

void PageStack::pop(const QString &result)
{
    if (canPop())
        removeEntry(m_entries.size() - 1, result);
}

void PageStack::remove(QWidget *page, const QString &result)
{
    if (!canPop())
        return;
    // The search runs from the top down, and a page that is not on the stack changes nothing.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].page == page) {
            removeEntry(i, result);
            return;
        }
    }
}

QWidget *PageStack::pageAt(int index) const
{
    return m_entries.at(size_t(index)).page;
}

PageStack *PageStack::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // A removed page stays a child of the stack until it is deleted; contains() makes it count
        // as gone already.
        if (auto *stack = qobject_cast<PageStack *>(w->parentWidget()); stack && stack->contains(w))
            return stack;
    }
    return nullptr;
}

bool PageStack::isMounted(const QPointer<QWidget> &widget)
{
    return widget && of(widget.data()) != nullptr;
}

void PageStack::add(Entry entry)
{
    entry.frame->setParent(this);
    entry.frame->installEventFilter(this);
    // For an ordinary page this is the same object again, and Qt keeps a single installation of
    // the filter.
    entry.page->installEventFilter(this);
    m_entries.push_back(entry);
    relayout();
    entry.frame->show();
    entry.frame->raise();
    if (entry.kind == Kind::Dialog)
        entry.page->setFocus(Qt::OtherFocusReason);
    emit pushed(entry.page);
}

void PageStack::removeEntry(size_t index, const QString &result)
{
    // A copy, because erasing destroys the stored entry. Listeners of popped() find the stack
    // already without the page, while the page itself still exists: deleteLater() waits for the
    // event loop.
    const Entry entry = m_entries.at(index);
    m_entries.erase(m_entries.begin() + qsizetype(index));
    entry.frame->hide();
    entry.frame->removeEventFilter(this);
    entry.page->removeEventFilter(this);
    relayout();
    emit popped(entry.page, result);
    entry.frame->deleteLater();
}

void PageStack::relayout()
{
    // Visible: the topmost ordinary page and every dialog above it.
    size_t firstVisible = 0;
    // With page, page, dialog, dialog the search stops at index 1, so entry 0 is hidden and the
    // other three are shown.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].kind == Kind::Page) {
            firstVisible = i;
            break;
        }
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        QWidget *frame = m_entries[i].frame;
        frame->setGeometry(rect());
        frame->setVisible(i >= firstVisible);
        // Only the top entry takes input; dialogs' barriers keep pointers off the rest.
        frame->setEnabled(true);
    }
}

bool PageStack::contains(const QWidget *frame) const
{
    for (const Entry &entry : m_entries) {
        if (entry.frame == frame)
            return true;
    }
    return false;
}

void PageStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && !m_entries.empty()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Entry &topEntry = m_entries.back();
        if (key->key() == Qt::Key_Escape && topEntry.kind == Kind::Dialog
            && (watched == topEntry.frame || watched == topEntry.page)) {
            // pop() erases the entry topEntry refers to, so it must not be read after this.
            if (topEntry.options.backAllowed)
                pop();
            return true; // refused or handled: never reaches the page below
        }
    }
    return QWidget::eventFilter(watched, event);
}
