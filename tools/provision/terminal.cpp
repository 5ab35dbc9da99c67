/*
 * Turns off the echo of standard input while an EchoOff lives and then puts back the saved mode,
 * through the console API on Windows and termios elsewhere.
 */
#include "terminal.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace Terminal {

#ifdef Q_OS_WIN

bool inputIsTerminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

EchoOff::EchoOff()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (inputIsTerminal() && GetConsoleMode(input, &mode)) {
        // Saved before the change; if the change fails, m_active stays false and the destructor
        // restores nothing.
        m_saved = mode;
        m_active = SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
    }
}

EchoOff::~EchoOff()
{
    if (m_active)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), DWORD(m_saved));
}

#else

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

EchoOff::EchoOff()
{
    termios current{};
    if (inputIsTerminal() && tcgetattr(STDIN_FILENO, &current) == 0) {
        m_saved = current.c_lflag;
        current.c_lflag &= ~tcflag_t(ECHO);
        m_active = tcsetattr(STDIN_FILENO, TCSANOW, &current) == 0;
    }
}

EchoOff::~EchoOff()
{
    termios current{};
    // Read afresh, so only the local flags return to their saved value.
    if (m_active && tcgetattr(STDIN_FILENO, &current) == 0) {
        current.c_lflag = tcflag_t(m_saved);
        tcsetattr(STDIN_FILENO, TCSANOW, &current);
    }
}

#endif

} // namespace Terminal
