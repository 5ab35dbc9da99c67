#pragma once

// The format of the program's log lines. On a terminal or in a file: time, level, area,
// message. When standard error is the journal (a systemd unit), the line starts with the
// syslog priority ("<4>" for a warning) instead, which the journal takes as the line's own
// priority: Debian's Qt writes to standard error, not to the journal directly. A
// QT_MESSAGE_PATTERN set by the installer still wins.
namespace LogFormat {
bool standardErrorIsJournal();
void install();
} // namespace LogFormat
