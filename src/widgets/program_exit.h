#pragma once

#include "util/live_instance.h"

#include <functional>

// How the program ends when the guard closes it: at once, with the status given (nothing
// to save, no player to stop, no dialog to ask). The application owns it; a test makes one
// that only records the status.
class ProgramExit : public LiveInstance<ProgramExit>
{
public:
    using Action = std::function<void(int status)>;

    // Without an action: the process ends there and then.
    explicit ProgramExit(Action action = {});

    void exit(int status) const;

private:
    Action m_action;
};
