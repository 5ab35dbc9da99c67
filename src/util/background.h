#pragma once

#include <QCoroTask>

// Work of the program's own that no control started and no screen waits for (sending the
// exits that wait, the journal's purge, a list fetched again): it runs to its end, and
// whatever it throws stops here, as one short log line naming `name`, never a value.
void runInBackground(QCoro::Task<void> work, const char *name);
