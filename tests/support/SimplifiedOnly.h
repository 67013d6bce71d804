// Finds Simplified Chinese left in a Traditional Chinese text: characters written differently in
// Traditional Chinese (设 for 設, 据 for 據), among those this program's texts use.
#pragma once

#include <QString>
#include <QStringList>

inline QStringList SimplifiedOnly(const QString &text)
{
    static const QString simplified = QStringLiteral(
        "设据组测载录标码请输厂读计键备时间压湿气围数义选择击确这为应单总检验实际对发现问题务样态储错误写开"
        "关闭启断连过还点项页档图线级类钮认让说话调节资讯装历变动两个们来从于与将会进结离试显览内无条");
    QStringList found;
    for (const QChar c : text) {
        if (simplified.contains(c) && !found.contains(QString(c)))
            found << QString(c);
    }
    return found;
}

// Any Chinese character or full-width sign in a text.
inline bool HasCjk(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}
