#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

// The window's stack of pages. Ordinary pages cover the whole stack; dialog pages are
// drawn over the page below, behind a barrier that takes every pointer event. While a
// dialog is on top, the pages below take no keyboard input either: they cannot hold the
// focus, so neither Tab nor Space reaches them. The focus they had comes back when the
// dialog goes.
class PageStack : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Page, Dialog };
    struct DialogOptions
    {
        bool barrierDismissible = true; // a click outside the dialog closes it
        bool backAllowed = true;        // Escape closes it
    };

    explicit PageStack(QWidget *parent = nullptr);

    void push(QWidget *page);
    void pushDialog(QWidget *dialog, DialogOptions options);
    void replaceTop(QWidget *page);
    // Pops the top page with a result; does nothing when only one page is left.
    void pop(const QString &result = {});
    bool canPop() const { return m_entries.size() > 1; }
    // Takes one page out wherever it is in the stack (never the last page left).
    void remove(QWidget *page, const QString &result = {});

    int depth() const { return int(m_entries.size()); }
    // The page as pushed (for a dialog, the dialog content rather than its barrier).
    QWidget *pageAt(int index) const;
    QWidget *top() const { return m_entries.empty() ? nullptr : pageAt(depth() - 1); }

    // The stack that holds `widget`, or nullptr.
    static PageStack *of(const QWidget *widget);

signals:
    void pushed(QWidget *page);
    void popped(QWidget *page, const QString &result);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QWidget *frame;  // what sits in the stack: the page, or the barrier around a dialog
        QWidget *page;
        Kind kind;
        DialogOptions options;
        QPointer<QWidget> focusBelow; // for a dialog: what had the focus when it came
    };

    void add(Entry entry);
    void removeEntry(size_t index, const QString &result);
    void relayout();
    bool contains(const QWidget *frame) const;

    std::vector<Entry> m_entries;
};

// True while `widget` exists and sits in a page that is still on its stack: the test an
// operation makes after a wait before it touches the screen.
bool isMounted(const QPointer<QWidget> &widget);
