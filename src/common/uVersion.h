// The program's version, compiled in from the project's version.
#pragma once

#include <QString>

#include <array>

// Major, minor, release, build. A named file that does not exist has no version: all zero.
std::array<int, 4> GetFileVersion(const QString &path = QString());
