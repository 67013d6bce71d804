// Process-wide settings object: folders of the program, language code and bar style from
// SystemIni/sys.ini, and the shared state many windows agree on.
#include "uPubShareInfo.h"

#include "uIniFile.h"
#include "uPlatform.h"
#include "uSafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSettings, "kv615.settings")

TPubShareInfo *PubShareInfo = nullptr;

namespace {

constexpr const char *SysSection = "sys";
constexpr const char *LangCodeKey = "LangCode";
constexpr const char *InterFaceCodeKey = "InterFaceCode";
constexpr const char *ExportDirKey = "ExportDir";
constexpr int DefaultLangCode = 2052;
constexpr int DefaultInterFaceCode = 2;
constexpr const char *ExportEncodingKey = "ExportEncoding";
constexpr const char *ExportFieldSeparatorKey = "ExportFieldSeparator";
constexpr const char *ExportDecimalSeparatorKey = "ExportDecimalSeparator";
constexpr const char *ShowLimitLinesKey = "ShowLimitLines";
constexpr const char *MktActivationEnergyKey = "MktActivationEnergy";
constexpr const char *LimitsSection = "limits";
constexpr const char *AutoKeepDownloadsKey = "AutoKeepDownloads";
constexpr const char *DownloadOnPlugInKey = "DownloadOnPlugIn";
constexpr const char *EarlyAnswerKey = "EarlyAnswer";
constexpr const char *ArchiveUrlKey = "ArchiveUrl";

QString WithSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// Whether the two files hold the same bytes (both read whole: language files and manuals are small).
bool SameContent(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.readAll() == fb.readAll();
}

bool CopyOver(const QString &source, const QString &destination)
{
    QFile in(source);
    TSafeFile out(destination);
    if (!in.open(QIODevice::ReadOnly) || !out.Open())
        return false;
    const QByteArray bytes = in.readAll();
    return out.Device().write(bytes) == bytes.size() && out.Commit(true);
}

// Copies the files of source/ into target/, folders included. A file target/ lacks is copied;
// one it has is the user's when its path is in userFiles (never touched again), otherwise the
// program's own (a language table, a manual) and replaced when the installed one differs, so an
// updated installation is seen by the user's copy too.
void CopyInstalledFiles(const QString &source, const QString &target, const QStringList &userFiles)
{
    if (!QFileInfo(source).isDir())
        return;
    QDir().mkpath(target);
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir sourceDir(source);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = sourceDir.relativeFilePath(path);
        const QString destination = target + QLatin1Char('/') + relative;
        if (it.fileInfo().isDir()) {
            QDir().mkpath(destination);
        } else if (!QFileInfo::exists(destination)) {
            if (QFile::copy(path, destination)) {
                // The installed copies may be read-only; the user's copies must not be.
                QFile::setPermissions(destination, QFile::permissions(destination) | QFileDevice::WriteOwner);
            } else {
                qCWarning(lcSettings) << "cannot copy" << path << "to" << destination;
            }
        } else if (!userFiles.contains(relative) && !SameContent(path, destination)) {
            if (!CopyOver(path, destination))
                qCWarning(lcSettings) << "cannot refresh" << destination << "from" << path;
        }
    }
}

} // namespace

TPubShareInfo::TPubShareInfo(const QString &appDir)
{
    if (QCoreApplication::instance())
        ExeName = QCoreApplication::applicationFilePath();
    AppDir = appDir.isEmpty() ? AppDirFor(ExeName) : WithSlash(QDir::fromNativeSeparators(appDir));
    SystemIniDir = AppDir + QStringLiteral("SystemIni");
    SysIniFile = SystemIniDir + QStringLiteral("/sys.ini");
    HelpDir = appDir.isEmpty() ? HelpDirFor(ExeName, AppDir) : AppDir + QStringLiteral("Help/");
    LangCode = DefaultLangCode;
    InterFaceCode = DefaultInterFaceCode;
    LoadFromFile();
    // Temporary files of a save that was killed half-way; a live writer's files stay.
    for (const QString &folder : {AppDir, DataDir(), CertificateDir(), SystemIniDir})
        RemoveStaleTempFiles(folder);
}

bool TPubShareInfo::SaveAndReport()
{
    if (SaveToFile())
        return true;
    qCWarning(lcSettings).noquote() << LastSaveError;
    if (OnSaveError)
        OnSaveError(LastSaveError);
    return false;
}

void TPubShareInfo::LoadFromFile()
{
    TIniFile ini;
    ini.LoadFromFile(SysIniFile); // a missing file reads as empty: every key takes its default
    ReadFromIni(ini);
}

void TPubShareInfo::ReadFromIni(const TIniFile &ini)
{
    LangCode = ini.ReadInteger(SysSection, LangCodeKey, DefaultLangCode);
    InterFaceCode = ini.ReadInteger(SysSection, InterFaceCodeKey, DefaultInterFaceCode);
    AutoKeepDownloads = ini.ReadInteger(SysSection, AutoKeepDownloadsKey, 1) != 0;
    DownloadOnPlugIn = ini.ReadInteger(SysSection, DownloadOnPlugInKey, 0) != 0;
    ExportDir = ini.ReadString(SysSection, ExportDirKey, QString());
    ExportEncoding = ini.ReadInteger(SysSection, ExportEncodingKey, 0);
    ExportFieldSeparator = ini.ReadInteger(SysSection, ExportFieldSeparatorKey, 0);
    ExportDecimalSeparator = ini.ReadInteger(SysSection, ExportDecimalSeparatorKey, 0);
    ShowLimitLines = ini.ReadInteger(SysSection, ShowLimitLinesKey, 1) != 0;
    const double energy = ini.ReadFloat(SysSection, MktActivationEnergyKey, 83.14472);
    MktActivationEnergy = energy > 0 && energy < 1000 ? energy : 83.14472;
    EarlyAnswer = ini.ReadInteger(SysSection, EarlyAnswerKey, 1) != 0;
    ArchiveUrl = ini.ReadString(SysSection, ArchiveUrlKey, QString()).trimmed();
}

QString TPubShareInfo::UserLimits(const QString &channel, const QString &loggerKey) const
{
    const QString key = channel + QLatin1Char('.') + loggerKey;
    const auto it = FUserLimits.constFind(key);
    if (it != FUserLimits.constEnd())
        return *it;
    TIniFile ini;
    ini.LoadFromFile(SysIniFile);
    const QString value = ini.ReadString(LimitsSection, key.toUtf8().constData(), QString());
    FUserLimits.insert(key, value);
    return value;
}

void TPubShareInfo::SetUserLimits(const QString &channel, const QString &loggerKey, const QString &value)
{
    FUserLimits.insert(channel + QLatin1Char('.') + loggerKey, value);
}

bool TPubShareInfo::SaveToFile()
{
    // Only the program's own keys change; comments and other keys a user put into the file survive.
    TIniFile ini;
    ini.LoadFromFile(SysIniFile);
    WriteToIni(ini);
    LastSaveError.clear();
    return ini.SaveToFile(SysIniFile, &LastSaveError);
}

void TPubShareInfo::WriteToIni(TIniFile &ini) const
{
    ini.WriteInteger(SysSection, LangCodeKey, LangCode);
    ini.WriteInteger(SysSection, InterFaceCodeKey, InterFaceCode);
    ini.WriteInteger(SysSection, AutoKeepDownloadsKey, AutoKeepDownloads ? 1 : 0);
    if (!ExportDir.isEmpty())
        ini.WriteString(SysSection, ExportDirKey, ExportDir);
    // The report and export keys appear once they differ from their defaults, so a file that never
    // used them stays as it was.
    auto writeInt = [&ini](const char *key, int value, int def) {
        if (value != def || ini.ValueExists(SysSection, key))
            ini.WriteInteger(SysSection, key, value);
    };
    writeInt(ExportEncodingKey, ExportEncoding, 0);
    writeInt(ExportFieldSeparatorKey, ExportFieldSeparator, 0);
    writeInt(ExportDecimalSeparatorKey, ExportDecimalSeparator, 0);
    writeInt(ShowLimitLinesKey, ShowLimitLines ? 1 : 0, 1);
    writeInt(DownloadOnPlugInKey, DownloadOnPlugIn ? 1 : 0, 0);
    if (MktActivationEnergy != 83.14472 || ini.ValueExists(SysSection, MktActivationEnergyKey))
        ini.WriteFloat(SysSection, MktActivationEnergyKey, MktActivationEnergy);
    for (auto it = FUserLimits.constBegin(); it != FUserLimits.constEnd(); ++it) {
        // Cleared limits are written empty, so they do not come back from the file.
        const QByteArray key = it.key().toUtf8();
        if (!it.value().isEmpty() || ini.ValueExists(LimitsSection, key.constData()))
            ini.WriteString(LimitsSection, key.constData(), it.value());
    }
}

bool TPubShareInfo::TakeFirstLanguage()
{
    const int code = FirstLangCode();
    const QString marker = SystemIniDir + QStringLiteral("/.language-from-desktop");
    if (code == 0 || QFileInfo::exists(marker))
        return false;
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly))
        return false; // a folder nobody may write keeps its language
    LangCode = code;
    return true;
}

QString TPubShareInfo::LangFile(int code) const
{
    return SystemIniDir + QStringLiteral("/lang/") + QString::number(code) + QStringLiteral(".ini");
}

QString TPubShareInfo::ParaFile() const
{
    return SystemIniDir + QStringLiteral("/lang/para.ini");
}

QString TPubShareInfo::DataDir() const
{
    return AppDir + QStringLiteral("data/");
}

QString TPubShareInfo::CertificateDir() const
{
    return AppDir + QStringLiteral("certificates/");
}

QString TPubShareInfo::ManualFile(int code) const
{
    const QString own = HelpDir + QStringLiteral("Manual_%1.PDF").arg(code);
    if (code != 1033 && QFileInfo(own).isFile())
        return own;
    return HelpDir + QStringLiteral("Manual.PDF");
}

QString TPubShareInfo::HelpDirFor(const QString &exePath, const QString &appDir)
{
    if (!exePath.isEmpty()) {
        const QString installed =
            QFileInfo(QDir::fromNativeSeparators(exePath)).absolutePath() + QStringLiteral("/Help/");
        if (QFileInfo(installed).isDir())
            return installed;
    }
    return WithSlash(appDir) + QStringLiteral("Help/");
}

QString TPubShareInfo::AppDirFor(const QString &exePath)
{
    const QString installed =
        exePath.isEmpty() ? QDir::currentPath() : QFileInfo(QDir::fromNativeSeparators(exePath)).absolutePath();
    if (FolderWritable(installed))
        return WithSlash(installed);
    return UserAppDir(installed);
}

QString TPubShareInfo::UserFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kv615abc/");
}

QString TPubShareInfo::UserAppDir(const QString &installedDir)
{
    QString userDir = UserFolder();
    userDir.chop(1);
    QDir().mkpath(userDir);
    // Only the program's files are copied, never the executables beside them. The installed
    // sys.ini is the first settings of the user, who owns the copy from then on.
    CopyInstalledFiles(installedDir + QStringLiteral("/SystemIni"), userDir + QStringLiteral("/SystemIni"),
                       {QStringLiteral("sys.ini")});
    CopyInstalledFiles(installedDir + QStringLiteral("/Help"), userDir + QStringLiteral("/Help"), {});
    return userDir + QLatin1Char('/');
}
