// A name from outside (a logger's user name, a data set named after it, a serial) as part of a
// file name. The logger's owner types the name, and anyone with the logger in hand can change it:
// it must never choose the folder a file goes to, hide the file, pass for a command-line option or
// name a device, on any system the files are carried to. The rule is the same on every platform,
// so a folder of kept downloads means the same names wherever it is opened.
#pragma once

#include <QString>

// The byte limit of FileNamePart's result (UTF-8): far below every file system's limit, with room
// for what callers add (a time, a "_2", an extension).
constexpr int FileNamePartBytes = 64;

// The name as a file name, in this order:
// 1. "/", "\", "<", ">", ":", '"', "|", "?", "*", the control characters (C0, DEL, C1) and a lone
//    surrogate become "_": no folder can be named, so no ".." component remains either;
// 2. each "." and "-" at the start becomes "_" (no hidden file, no "..", no option);
// 3. a name Windows keeps for a device (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, also with a
//    superscript digit 1-3), in any letter case, alone or before a "." (con.txt) or blanks, gets
//    "_" right after it (CON_, con_.txt);
// 4. cut to FileNamePartBytes bytes of UTF-8, never inside a character;
// 5. each "." and blank at the end becomes "_" (Windows drops them, so "a." would open "a");
// 6. empty (only an empty name): "unknown".
// Every other character stays, so a name that needs none of this is its own file name.
QString FileNamePart(const QString &name);
