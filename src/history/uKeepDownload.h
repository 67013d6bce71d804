// Free names for kept downloads: a downloaded data set lives only in memory until it is written,
// so every download is written at once as a history file (KeepLoggerDownload of the workflow
// room), under the name Save proposes or, when that is taken, the next free one. The file is
// made exactly as Save makes it (WriteHistoryFile: temporary file, then a rename that never
// replaces a file).
#pragma once

#include "uKV615Types.h"

#include <QString>
#include <QStringList>

#include <functional>

// The names of further files that go with a history file of the given name (exports written
// beside it), which must be free as well.
using TCompanionNames = std::function<QStringList(const QString &historyName)>;

// The name itself when folder/name is free; otherwise the first free "base_2.ext", "base_3.ext"...
// ROOM1_20240305_140709.log taken gives ROOM1_20240305_140709_2.log. A name is free when neither
// the history file nor its download record (name + ".json") exists, nor any of companions(name).
// Empty when none of the first 9999 is free.
QString FreeHistoryName(const QString &folder, const QString &name, const TCompanionNames &companions = {});

// name itself for n 1, "base_n.ext" for n 2 and above (a name without extension: "name_n").
QString NumberedName(const QString &name, int n);

// Writes a history file at a path, whose name is the n of NumberedName; false with the reason
// when it cannot. A writer never replaces a file (WriteHistoryFile): a name taken meanwhile makes
// it fail with that name existing.
using THistoryWriter = std::function<bool(const QString &path, int n, QString *error)>;

// Writes under name in folder, or under the next free name (as FreeHistoryName) when that one is
// taken, also when another writer (another kv615ctl run into the same folder) takes it between
// the check and the rename: the name after it is tried then. Any other failure ends it. Returns
// the full path written, or empty text with the reason in error.
QString WriteUnderFreeName(const QString &folder, const QString &name, const TCompanionNames &companions,
                           const THistoryWriter &write, QString *error = nullptr);
