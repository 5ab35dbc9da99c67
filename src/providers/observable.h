#pragma once

#include <QObject>

#include <functional>

// Shared state that screens watch. A watcher's rebuild is coalesced to the next turn of
// the event loop, so changes made one right after the other are seen in one rebuild.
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
