/*
 * Makes Return and the keypad's Enter click a button. pressOnEnter() hangs a filter object on the
 * button, which sees its key presses first and turns the matching ones into animateClick().
 */
#include "enter_presses.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class EnterPresses : public QObject
{
public:
    explicit EnterPresses(QAbstractButton *button)
        : QObject(button)
        , m_button(button)
    {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The keypad's Enter comes with the keypad modifier, and presses as Return does.
            const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && held == Qt::NoModifier) {
                // Held down, it presses once.
                if (!key->isAutoRepeat() && m_button->isEnabled())
                    m_button->animateClick();
                // Swallowed even when nothing was clicked, so a repeat or a press on a disabled
                // button goes no further.
                return true;
            }
        }
        return false;
    }

private:
    QAbstractButton *m_button;
};

} // namespace

void pressOnEnter(QAbstractButton *button)
{
    // The button is the parent and deletes the filter with itself.
    new EnterPresses(button);
}
