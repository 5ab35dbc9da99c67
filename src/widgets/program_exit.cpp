/*
 * Hands the status to the action if there is one; otherwise flushes the C streams and ends the
 * process without running destructors or exit handlers.
 */
#include "program_exit.h"

#include <cstdio>
#include <cstdlib>

ProgramExit::ProgramExit(Action action)
    : m_action(std::move(action))
{
}

void ProgramExit::exit(int status) const
{
    if (m_action) {
        m_action(status);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}
