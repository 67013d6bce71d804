#include "uVersion.h"

#include <QFileInfo>

std::array<int, 4> GetFileVersion(const QString &path)
{
    // Program files on this platform carry no version resource; the version is compiled in.
    if (!path.isEmpty() && !QFileInfo::exists(path))
        return {0, 0, 0, 0};
    return {KV615_VERSION_MAJOR, KV615_VERSION_MINOR, KV615_VERSION_PATCH, KV615_VERSION_TWEAK};
}
