/*
 * Passes the application's key events to registered handlers through an event filter on the
 * application object. The filter is installed with the first handler and taken off with the last.
 * eventFilter() drops repeat sightings of one event, sorts the rest into Down, Repeat or Up, and
 * calls the handlers.
 */
#include "key_handlers.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

KeyHandlers::KeyHandlers() = default;

KeyHandlers::~KeyHandlers() = default;

int KeyHandlers::add(Handler handler)
{
    if (m_handlers.empty())
        QCoreApplication::instance()->installEventFilter(this);
    const int id = m_nextId++;
    // Ids only grow, so the map runs handlers in the order they were added.
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void KeyHandlers::remove(int id)
{
    // An unknown id removes nothing.
    m_handlers.erase(id);
    if (m_handlers.empty())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool KeyHandlers::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<const QKeyEvent *>(event);
    // The address alone is not enough, since a later event may reuse it; time and type must match
    // too.
    if (key == m_last && key->timestamp() == m_lastTimestamp && int(event->type()) == m_lastType)
        return false;
    m_last = key;
    m_lastTimestamp = key->timestamp();
    m_lastType = int(event->type());

    Kind kind = Kind::Down;
    if (key->isAutoRepeat())
        kind = Kind::Repeat; // both halves of a repeat; the real release comes once, at the end
    else if (event->type() == QEvent::KeyRelease)
        kind = Kind::Up;
    const Key seen{kind, key->key(), QKeySequence(key->key()).toString()};
    // A handler may add or remove handlers: run over a copy.
    const std::map<int, Handler> handlers = m_handlers;
    // A handler removed during this round is still called in it, and one added waits for the next
    // event.
    for (const auto &[id, handler] : handlers)
        handler(seen);
    return false;
}
