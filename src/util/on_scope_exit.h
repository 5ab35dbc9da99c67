#pragma once

#include <utility>

// Runs `action` when the scope ends, however it ends: a coroutine's "busy" flag put back
// whether it returns, throws, or its object is gone.
template<typename Action>
class OnScopeExit
{
public:
    explicit OnScopeExit(Action action)
        : m_action(std::move(action))
    {
    }
    ~OnScopeExit() { m_action(); }
    OnScopeExit(const OnScopeExit &) = delete;
    OnScopeExit &operator=(const OnScopeExit &) = delete;

private:
    Action m_action;
};
