// The audit trail's entries as a CSV file: what a reader sees (the time in local time, the action
// and details in the language) and, beside it, every field the entry's hash is taken over as the
// database holds it, so that each line can be checked against its hash and the one before.
#pragma once

#include "uAuditTrail.h"

#include <QList>
#include <QString>

class QIODevice;

// The column titles, in the order of the lines' cells.
QStringList AuditCsvHeader(int langCode);
// One entry's cells, in the order of the header.
QStringList AuditCsvCells(const TAuditEntry &entry, int langCode);

// UTF-8 with a byte-order mark (spreadsheet programs then read Chinese right), "," between cells,
// CR LF line ends, a header line, then one line per entry in the order given. False when the
// device refuses a write.
bool WriteAuditCsv(QIODevice &out, const QList<TAuditEntry> &entries, int langCode);
// The same into a new file: written aside and given its name whole; an existing file is never
// replaced (existed is then set). error says why not.
bool SaveAuditCsv(const QString &path, const QList<TAuditEntry> &entries, int langCode, QString *error,
                  bool *existed = nullptr);
