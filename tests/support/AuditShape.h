// The shape of an audit entry's details, and the one documented shape of each logger change
// (docs/archive.md), for the tests that drive the same change through the window, kv615ctl and
// the watch.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Objects as their sorted keys with the shapes of their values; numbers n, strings s, booleans b.
inline QString AuditShape(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        QStringList parts;
        for (const QString &k : o.keys()) // sorted
            parts << k + QLatin1Char(':') + AuditShape(o.value(k));
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QJsonValue::Double:
        return QStringLiteral("n");
    case QJsonValue::String:
        return QStringLiteral("s");
    case QJsonValue::Bool:
        return QStringLiteral("b");
    case QJsonValue::Array:
        return QStringLiteral("[]");
    default:
        return QStringLiteral("null");
    }
}

// The documented shapes, written out.
inline QString SettingsShape()
{
    return QStringLiteral("{delay:n,interval:n,loop:b,name:s,rhHigh:n,rhLow:n,start:n,tHigh:n,tLow:n}");
}
inline QString SetupWrittenShape()
{
    return QStringLiteral("{after:%1,before:%1}").arg(SettingsShape());
}
// What the logger held before, what it holds after (read back), what was sent; every channel
// typed here, so none is null.
inline QString OffsetsWrittenShape()
{
    return QStringLiteral("{after:{p:n,rh:n,t:n},before:{p:n,rh:n,t:n},sent:{p:n,rh:n,t:n}}");
}
inline QString RecordsDeletedShape()
{
    return QStringLiteral("{recordsBefore:n}");
}
inline QString ClockSetShape()
{
    return QStringLiteral("{clockBefore:s,clockSet:s}");
}
inline QString FactoryResetShape()
{
    return QStringLiteral("{settingsBefore:%1}").arg(SettingsShape());
}
