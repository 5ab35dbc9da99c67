#pragma once

#include "exit_journal.h"

#include <QByteArray>
#include <QList>

// The journal as the site's administrator reads it in a spreadsheet: one line per exit, oldest
// first, with a heading line; no pictures. A car registered without its visitor on the list
// has no visitor's id, and the guard's description of it for a name. Texts are quoted, and a text that a spreadsheet would
// take for a formula (it starts with =, +, -, @) is kept as text.
QByteArray journalCsv(QList<ExitJournal::Record> records);
