#pragma once

#include "exit_journal.h"

#include <QByteArray>
#include <QList>

// The journal as the site's administrator reads it in a spreadsheet: one line per exit, oldest
// first, with a heading line; no pictures. A car registered without its visitor on the list
// has no visitor's id, and the guard's description of it for a name. Texts are quoted, and a text that a spreadsheet would
// take for a formula (it starts with =, +, -, @) is kept as text. Each line names its booth,
// so that the CSVs of a site's booths go side by side; a record older than the booths' names
// is this booth's, `booth`.
QByteArray journalCsv(QList<ExitJournal::Record> records, const QString &booth);
