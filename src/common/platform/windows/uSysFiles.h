// The system calls the file readers use (open, read, stat, close), from the C library of
// mingw-w64, with the flags and calls Windows lacks given their meaning there. The Linux build
// finds platform/linux/uSysFiles.h under this name instead.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

// A handle not inherited by child processes: close-on-exec. Every open of the readers passes it,
// so it also asks for binary mode: the C library's default text mode would turn CR LF into LF and
// end a file at its first byte 0x1A.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
// No FIFO or terminal on Windows makes an open wait or take a controlling terminal.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

// The longest name of one file: 255 (NTFS counts UTF-16 units; the callers count bytes of UTF-8,
// as on Linux, so a long name of Chinese characters may be refused that Windows would take).
#ifndef NAME_MAX
#define NAME_MAX 255
#endif

// Windows' stat does not follow links the way Linux's does; there is no other kind to tell apart.
inline int lstat(const char *path, struct stat *st)
{
    return ::stat(path, st);
}
