#pragma once

#include <QtGlobal>

#include <utility>

// Gives a service a static accessor to the live object: the one registered last and not yet
// withdrawn. The object is made whole first and registered after, by whoever owns it (the
// application's services, or a test for as long as it needs one of its own), so instance()
// never hands out an object still under construction or already half gone. Registrations
// nest: when the last one goes, the one before is live again.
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

    // Makes `object` the live one while this exists. It must not outlive the object.
    class [[nodiscard]] Registration
    {
    public:
        explicit Registration(T &object)
            : m_object(&object)
            , m_previous(s_live)
        {
            s_live = m_object;
        }
        ~Registration()
        {
            if (s_live == m_object)
                s_live = m_previous;
        }
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

    private:
        T *m_object;
        T *m_previous;
    };

protected:
    LiveInstance() = default;
    ~LiveInstance() = default;
    LiveInstance(const LiveInstance &) = delete;
    LiveInstance &operator=(const LiveInstance &) = delete;

private:
    static inline T *s_live = nullptr;
};

// An object of type T and its registration as the live T, made in that order and gone in
// the reverse: what an owner of services holds.
template<class T>
class Live
{
public:
    template<class... Args>
    explicit Live(Args &&...args)
        : m_object(std::forward<Args>(args)...)
    {
    }
    T &operator*() { return m_object; }
    T *operator->() { return &m_object; }
    const T &operator*() const { return m_object; }
    const T *operator->() const { return &m_object; }

private:
    T m_object;
    typename LiveInstance<T>::Registration m_registration{m_object};
};
