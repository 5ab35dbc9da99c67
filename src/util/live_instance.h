#pragma once

#include <QtGlobal>

// Gives a service owned by the application a static accessor to the live object: the one
// made last and not yet gone. The application makes one of each at start and keeps it to
// the end; a test makes its own for as long as it needs it (nested ones go first, as they
// were made last).
template<class T>
class LiveInstance
{
public:
    static T &instance()
    {
        if (!s_live)
            qFatal("%s: the service was not created", Q_FUNC_INFO);
        return *s_live;
    }
    static bool exists() { return s_live != nullptr; }

protected:
    LiveInstance()
        : m_previous(s_live)
    {
        s_live = static_cast<T *>(this);
    }
    // An object of the kind that never becomes the live one.
    struct Detached
    {
    };
    explicit LiveInstance(Detached)
        : m_previous(nullptr)
    {
    }
    ~LiveInstance()
    {
        if (s_live == static_cast<T *>(this))
            s_live = m_previous;
    }
    LiveInstance(const LiveInstance &) = delete;
    LiveInstance &operator=(const LiveInstance &) = delete;

private:
    T *m_previous;
    static inline T *s_live = nullptr;
};
