#pragma once

#include <QObject>

#include <memory>

// Owns a QObject that a coroutine awaits through (a timer, a relay of signals). The
// coroutine may resume inside that object's own signal and end there, releasing its frame:
// the object must outlive the emission, so it goes on the next turn of the event loop
// rather than at once.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

template<class T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;
