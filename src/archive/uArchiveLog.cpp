/*
 * Defines the archive's log category, which shows only warnings unless rules enable more.
 */
#include "uArchiveLog.h"

Q_LOGGING_CATEGORY(lcArchive, "kv615.archive", QtWarningMsg)
