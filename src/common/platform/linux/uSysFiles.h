// The system calls the file readers use (open, read, stat, close), from their POSIX headers. The
// Windows build finds platform/windows/uSysFiles.h under this name instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
