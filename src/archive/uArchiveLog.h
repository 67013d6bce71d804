// What the archive does, for who looks into it: `QT_LOGGING_RULES="kv615.archive.info=true"` shows
// each archive opened (or not), each download imported, queued and sent, each audit entry appended
// or queued, and each call cut at its limit. Quiet by default.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcArchive)
