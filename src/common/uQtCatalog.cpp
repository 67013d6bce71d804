// Qt's own translation catalogues for the chosen language.
#include "uQtCatalog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

namespace {

// Holds the one translator this file installed, as a function-local static, so the next
// InstallQtCatalog call can remove and delete it; null while none is installed.
QTranslator *&Installed()
{
    static QTranslator *translator = nullptr;
    return translator;
}

QLocale LocaleFor(int langCode)
{
    switch (langCode) {
    case 2052:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    case 1028:
        return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
    case 1033:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    default:
        // Codes other than these three follow the desktop's own locale.
        return QLocale::system();
    }
}

} // namespace

// The codeset after '.' and the modifier after '@' are dropped, the rest is lower-cased and split
// at '-' or '_'. For example "zh_TW.UTF-8" becomes ["zh","tw"] and gives 1028, "zh-Hans-CN" gives
// 2052, "en_GB" gives 1033, "de_DE" gives 0, and an empty name splits to [""] and gives 0.
int LangCodeOfLocale(const QString &locale)
{
    const QStringList parts = locale.section(QLatin1Char('.'), 0, 0)
                                  .section(QLatin1Char('@'), 0, 0)
                                  .toLower()
                                  .split(QRegularExpression(QStringLiteral("[-_]")));
    if (parts.first() == QLatin1String("en"))
        return 1033;
    if (parts.first() != QLatin1String("zh"))
        return 0;
    for (const QString &part : parts.mid(1)) {
        if (part == QLatin1String("tw") || part == QLatin1String("hk") || part == QLatin1String("mo") ||
            part == QLatin1String("hant"))
            return 1028;
    }
    return 2052;
}

QString QtCatalogName(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("qtbase_zh_CN");
    case 1028:
        return QStringLiteral("qtbase_zh_TW");
    default:
        return QString();
    }
}

bool InstallQtCatalog(int langCode, const QString &folder)
{
    // The default locale is set before any catalogue is looked at, so 1033 or a failed load still
    // changes dates and calendars.
    QLocale::setDefault(LocaleFor(langCode));
    // The old catalogue goes first, so a failed load below leaves Qt's English texts rather than
    // the previous language.
    if (QTranslator *old = Installed()) {
        QCoreApplication::removeTranslator(old);
        delete old;
        Installed() = nullptr;
    }
    const QString name = QtCatalogName(langCode);
    if (name.isEmpty())
        return false;
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto *translator = new QTranslator;
    // On failure the new translator is deleted and Installed() stays null, so the next call has
    // nothing to remove.
    if (!translator->load(name, dir) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    Installed() = translator;
    return true;
}
