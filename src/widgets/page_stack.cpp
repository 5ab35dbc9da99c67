#include "page_stack.h"

#include "theme.h"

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
        painter.fillRect(rect(), Theme::scrim());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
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
    add({page, page, Kind::Page, {}, {}});
}

void PageStack::pushDialog(QWidget *dialog, DialogOptions options)
{
    auto *barrier = new Barrier(dialog, options.barrierDismissible,
                                [this, dialog] {
                                    if (top() == dialog)
                                        pop();
                                },
                                this);
    add({barrier, dialog, Kind::Dialog, options, {}});
}

void PageStack::replaceTop(QWidget *page)
{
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
        if (auto *stack = qobject_cast<PageStack *>(w->parentWidget()); stack && stack->contains(w))
            return stack;
    }
    return nullptr;
}

bool isMounted(const QPointer<QWidget> &widget)
{
    return widget && PageStack::of(widget.data()) != nullptr;
}

void PageStack::add(Entry entry)
{
    if (entry.kind == Kind::Dialog) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus))
            entry.focusBelow = focus;
    }
    entry.frame->setParent(this);
    entry.frame->installEventFilter(this);
    entry.page->installEventFilter(this);
    m_entries.push_back(entry);
    relayout();
    entry.frame->show();
    entry.frame->raise();
    // A new screen takes the keyboard: its first key must not go to the one below, nor be
    // lost (a page that takes no focus, and has no field to hand it to, is left alone).
    if (entry.kind == Kind::Dialog || entry.page->focusProxy() || entry.page->focusPolicy() != Qt::NoFocus)
        entry.page->setFocus(Qt::OtherFocusReason);
    emit pushed(entry.page);
}

void PageStack::removeEntry(size_t index, const QString &result)
{
    const Entry entry = m_entries.at(index);
    const bool wasTop = index + 1 == m_entries.size();
    m_entries.erase(m_entries.begin() + qsizetype(index));
    entry.frame->hide();
    entry.frame->removeEventFilter(this);
    entry.page->removeEventFilter(this);
    relayout();
    // The focus goes back where it was before the dialog came, unless another dialog is
    // still up (it keeps the focus) or that widget went meanwhile.
    if (wasTop && entry.kind == Kind::Dialog) {
        if (!m_entries.empty() && m_entries.back().kind == Kind::Dialog)
            m_entries.back().page->setFocus(Qt::OtherFocusReason);
        else if (entry.focusBelow && entry.focusBelow->isEnabled() && entry.focusBelow->isVisible())
            entry.focusBelow->setFocus(Qt::OtherFocusReason);
    }
    emit popped(entry.page, result);
    entry.frame->deleteLater();
}

void PageStack::relayout()
{
    // Visible: the topmost ordinary page and every dialog above it.
    size_t firstVisible = 0;
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].kind == Kind::Page) {
            firstVisible = i;
            break;
        }
    }
    // Under a dialog, pages stay on screen but take no input at all: the barrier keeps
    // the pointer off them, and being disabled keeps the keyboard focus off them.
    const bool dialogOnTop = !m_entries.empty() && m_entries.back().kind == Kind::Dialog;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        QWidget *frame = m_entries[i].frame;
        frame->setGeometry(rect());
        frame->setVisible(i >= firstVisible);
        frame->setEnabled(!dialogOnTop || i + 1 == m_entries.size());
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
            if (topEntry.options.backAllowed)
                pop();
            return true; // refused or handled: never reaches the page below
        }
    }
    return QWidget::eventFilter(watched, event);
}
