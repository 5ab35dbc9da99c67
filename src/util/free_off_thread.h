#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

// Freeing a list of a few hundred thousand records, or the reply tree they came from,
// takes the UI thread a good part of a second: such values are handed to a worker thread
// to be freed there.
template<class T>
void freeOffThread(T &&value)
{
    QThreadPool::globalInstance()->start([doomed = std::forward<T>(value)]() mutable {
        [[maybe_unused]] const auto freedHere = std::move(doomed);
    });
}

// A shared value that, when its last owner lets go (whichever thread that is on), is freed
// on a worker thread if it holds at least `offThreadFrom` elements.
template<class T>
std::shared_ptr<const T> makeSharedFreedOffThread(T value, qsizetype offThreadFrom)
{
    return std::shared_ptr<const T>(new T(std::move(value)), [offThreadFrom](const T *shared) {
        if (qsizetype(shared->size()) < offThreadFrom) {
            delete shared;
            return;
        }
        QThreadPool::globalInstance()->start([shared] { delete shared; });
    });
}
