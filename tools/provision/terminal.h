#pragma once

// The terminal that the keys are typed into, on each platform: whether standard input is
// one, and its echo turned off while the keys are typed.
namespace Terminal {

bool inputIsTerminal();

// Echo off for the life of this object, where the input is a terminal.
class EchoOff
{
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    unsigned long m_saved = 0; // the console mode or the termios local flags
    bool m_active = false;
};

} // namespace Terminal
