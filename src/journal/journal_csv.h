#pragma once

#include "exit_journal.h"

#include <QByteArray>
#include <QList>

// The journal as the site's administrator reads it in a spreadsheet: one line per exit, oldest
// first, with a heading line; no pictures. Texts are quoted, and a text that a spreadsheet would
// take for a formula (it starts with =, +, -, @) is kept as text.
QByteArray journalCsv(QList<ExitJournal::Record> records);
