#pragma once

#include <QObject>

#include <functional>

// Shared state that screens watch. A watcher's rebuild is coalesced to the next turn of
// the event loop, so changes made one right after the other are seen in one rebuild.
//
// The shared objects live until the process ends (they are released only when the
// program itself goes): coroutines they start may resume after any wait and still use
// `this`, and screens may hold plain references to them.
class Observable : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void notifyListeners() { emit changed(); }

    // Calls `rebuild` once on the next turn of the event loop after one or more
    // notifications; the connection dies with `context`.
    void watch(QObject *context, std::function<void()> rebuild);

signals:
    void changed();
};
