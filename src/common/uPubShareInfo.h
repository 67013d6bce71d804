// Process-wide settings: the program's folders, the language code, the bar style, the kind of
// the current data. Reads SystemIni/sys.ini when created; written back only when asked
// (SaveAndReport at the program's end), so a reader such as kv615ctl can make and free one
// without touching the file.
#pragma once

#include <QMap>
#include <QString>

#include <functional>

class TIniFile;

class TPubShareInfo
{
public:
    // appDir: the program folder; empty means the folder of the running program (see AppDirFor).
    explicit TPubShareInfo(const QString &appDir = QString());
    ~TPubShareInfo() = default;
    TPubShareInfo(const TPubShareInfo &) = delete;
    TPubShareInfo &operator=(const TPubShareInfo &) = delete;

    QString ExeName;
    QString AppDir;       // ends with "/"
    QString SystemIniDir; // AppDir + "SystemIni"
    QString SysIniFile;   // SystemIniDir + "/sys.ini"
    QString HelpDir;      // AppDir + "Help/"
    int LangCode = 2052;
    int InterFaceCode = 2;
    // The folder the export and picture dialogs were last confirmed in; empty until then.
    // Key "ExportDir", written once it is set.
    QString ExportDir;
    // Every download is written to DataDir() at once ("AutoKeepDownloads" in section "sys",
    // default on). Off: closing, quitting, replacing and deleting ask about unsaved downloads.
    bool AutoKeepDownloads = true;
    // The window connects to each logger port that appears and downloads it, without a click
    // ("DownloadOnPlugIn" in section "sys", default off; written once it was on).
    bool DownloadOnPlugIn = false;

    // Export options, the chart's limit lines, the activation energy of the mean kinetic
    // temperature (kJ/mol), and limits entered by the user for loggers without a download record.
    int ExportEncoding = 0;         // 0 UTF-8, 1 UTF-8 with BOM, 2 GB18030, 3 Big5
    int ExportFieldSeparator = 0;   // 0 comma, 1 semicolon
    int ExportDecimalSeparator = 0; // 0 point, 1 comma
    bool ShowLimitLines = true;
    double MktActivationEnergy = 83.14472;
    // "High,Low" of a channel ("T" or "RH") for a logger key; read from the file when first asked.
    QString UserLimits(const QString &channel, const QString &loggerKey) const;
    void SetUserLimits(const QString &channel, const QString &loggerKey, const QString &value);

    // Answers handled at their last byte when complete and checked ("EarlyAnswer", 1 by default);
    // 0: every answer ends with 800 ms of silence. Read only: the program never changes it.
    bool EarlyAnswer = true;

    // The site archive ("ArchiveUrl"): an SQLite file or a PostgreSQL connection URI; empty means
    // archive.sqlite beside data/. Never holds a password (libpq reads those from its own files).
    // Read only: the program never changes it.
    QString ArchiveUrl;

    // Reads LangCode, InterFaceCode, ExportDir, AutoKeepDownloads, DownloadOnPlugIn, EarlyAnswer, ArchiveUrl and the
    // report and export keys from SysIniFile; a missing file, section or key, or text that is not an integer, gives the
    // defaults (2052, 2, no folder, 1, 1, ...). No range check.
    void LoadFromFile();
    void ReadFromIni(const TIniFile &ini);
    // Writes LangCode, InterFaceCode, AutoKeepDownloads (and ExportDir once set) into section
    // "sys" of SysIniFile, keeping whatever else the file holds. The file is created when missing,
    // its folder is not. Returns false when the file cannot be written; LastSaveError then holds
    // "Unable to write to <file>".
    bool SaveToFile();
    // SaveToFile at the program's end: a failure is also logged and handed to OnSaveError when set
    // (the main window shows it; the program still ends).
    bool SaveAndReport();
    void WriteToIni(TIniFile &ini) const;
    QString LastSaveError;
    std::function<void(const QString &error)> OnSaveError;

    mutable QMap<QString, QString> FUserLimits; // "T.key" / "RH.key" -> "High,Low"

    // The first start of the window takes the desktop's language where the platform gives one
    // (FirstLangCode, uPlatform.h): LangCode becomes it, saved with the other settings, and the
    // marker SystemIni/.language-from-desktop keeps later starts from doing it again. True when
    // LangCode was changed.
    bool TakeFirstLanguage();

    // Paths hanging off the members.
    QString LangFile(int code) const; // SystemIniDir + "/lang/<code>.ini"
    QString ParaFile() const;         // SystemIniDir + "/lang/para.ini"
    QString DataDir() const;          // AppDir + "data/"
    QString CertificateDir() const;   // AppDir + "certificates/": the calibration certificates
    // The manual F1 opens: HelpDir + "Manual_<code>.PDF" when that file is there (the Chinese
    // manuals), else the English HelpDir + "Manual.PDF".
    QString ManualFile(int code) const;

    // The program folder for an executable: its own folder when writable, else a per-user copy
    // under the XDG data home, created on first start from the installed folder.
    static QString AppDirFor(const QString &exePath);
    // The per-user program folder (XDG data home + "/kv615abc/"): created when missing, and every
    // file of the installed folder's SystemIni/ and Help/ that it lacks is copied in. The user's
    // settings (sys.ini, and para.ini, which is never installed) are never overwritten; the
    // language tables and manuals are replaced when the installed ones differ (an update).
    // Returns the folder with "/" at the end.
    static QString UserAppDir(const QString &installedDir);
    // That folder's path, with "/" at the end; nothing is made or copied.
    static QString UserFolder();
    // The manuals' folder: the Help/ beside the executable when there is one, else appDir + "Help/".
    // An installed program reads its manuals where they are installed, so an update never leaves
    // F1 on the old manual of a per-user copy.
    static QString HelpDirFor(const QString &exePath, const QString &appDir);
};

// The process-wide settings; empty while they do not exist.
extern TPubShareInfo *PubShareInfo;
