// What differs between Linux and Windows below the windows: the program file's name and the
// edition it selects, whether a folder takes new files, other processes, the user's account, the
// process's age. Each has one definition per platform (uPlatform_linux.cpp,
// uPlatform_windows.cpp); the rooms call these and never ask which platform they are on.
#pragma once

#include <QString>

// The program file's own name, which selects the edition: on Linux the name the program was
// started under (argv0: the factory edition is a link to the same file), on Windows the name of
// the running .exe (argv0 may lack the extension or differ in letter case there).
QString ProgramFileName(const QString &argv0);
// The standard edition, which hides fast calibration: "KV615ABC" on Linux, "KV615ABC.EXE" on
// Windows, in any letter case.
bool IsStandardProgramName(const QString &fileName);
// The factory edition, which keeps the port open after a factory reset: "KV615ABC_Factory" on
// Linux, "KV615ABC_Factory.exe" on Windows, in exactly that letter case.
bool IsFactoryProgramName(const QString &fileName);

// Whether new files can be made in the folder now (on Windows a folder's attributes do not say:
// its access rights do, so a file is made and removed there).
bool FolderWritable(const QString &folder);

// Whether a process with this id runs; an id that cannot be asked about counts as running.
bool ProcessRunning(qint64 pid);

// The user's login name, and the full name the system holds for it (the login name when none).
QString AccountName();
QString AccountFullName();

// The language the window starts in the first time, where the desktop tells it: on Windows the
// user's display language (2052 for Chinese, 1028 for Traditional Chinese, else 1033). 0 on
// Linux, where the settings file's language stands (scripts/run writes the locale's there).
int FirstLangCode();

// Milliseconds since the system started this process, or -1 when it cannot be told.
qint64 ProcessAgeMs();
