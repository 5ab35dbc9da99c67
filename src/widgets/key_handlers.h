#pragma once

#include <QObject>
#include <QString>

#include "util/live_instance.h"

#include <functional>
#include <map>

class QKeyEvent;

// The process-wide keyboard: every key press, auto-repeat and release of the application
// reaches each registered handler, whichever widget has the focus and whatever page covers
// the others. Handlers only look: the event always goes on to its widget.
//
// The application owns it; instance() is the live one.
class KeyHandlers : public QObject, public LiveInstance<KeyHandlers>
{
    Q_OBJECT
public:
    KeyHandlers();
    ~KeyHandlers() override;

    enum class Kind { Down, Repeat, Up };
    struct Key
    {
        Kind kind;
        int key;       // Qt::Key, the same whatever modifiers are held
        QString label; // "F1", "F2", ...
    };
    using Handler = std::function<void(const Key &)>;

    int add(Handler handler);
    void remove(int id);
    int count() const { return int(m_handlers.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::map<int, Handler> m_handlers;
    int m_nextId = 1;
    // Qt offers one key event to the focus widget and then to its parents: each event is
    // handed on once.
    const QKeyEvent *m_last = nullptr;
    quint64 m_lastTimestamp = 0;
    int m_lastType = 0;
};
