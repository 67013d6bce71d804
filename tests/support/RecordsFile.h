// Records for kv615-sim's --records-file: samples a minute apart from 2024-03-05 08:00, the same
// readings for the same minute in every file, so files of 30, 50 and 80 records are downloads of
// one logger that kept its records and logged more.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTime>

inline QString RecordsFile(const QString &folder, int count)
{
    const QString path = folder + QStringLiteral("/records%1.csv").arg(count);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    const QDateTime start(QDate(2024, 3, 5), QTime(8, 0));
    for (int m = 0; m < count; ++m)
        f.write(QStringLiteral("%1,%2,%3,%4\n")
                    .arg(start.addSecs(m * 60LL).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(20 + (m % 11) * 0.1, 0, 'f', 1)
                    .arg(45 + (m % 5) * 0.1, 0, 'f', 1)
                    .arg(1013.0 + (m % 3) * 0.1, 0, 'f', 1)
                    .toUtf8());
    return path;
}
