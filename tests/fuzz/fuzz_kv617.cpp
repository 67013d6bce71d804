// The KV617 reference import on arbitrary text: the line splitter, the reading of one line, the
// standard time of its time field and the import of the first lines.
#include "FuzzCheck.h"
#include "uCalibRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QDateTime now(QDate(2026, 3, 15), QTime(14, 5, 9));
    for (const QString &line : lines) {
        const QStringList fields = SplitKv617Line(line);
        if (const std::optional<TKv617Reading> r = ReadKv617Line(line)) {
            FUZZ_CHECK(fields.size() >= 4);
            FUZZ_CHECK(r->HumiText.size() <= 4);
            FUZZ_CHECK(std::isfinite(Kv617StandardTime(r->TimeText, now)));
        }
    }
    const TKv617Import import = ImportKv617Lines(lines, now);
    FUZZ_CHECK(import.Groups.size() <= 6);
    return 0;
}
