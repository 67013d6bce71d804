// Process-wide settings: the program's folders, the language code, the bar style, the kind of
// the current data and whether fast calibration is offered. Reads SystemIni/sys.ini when created
// and writes it back when destroyed.
#pragma once

#include <QString>

class TPubShareInfo
{
public:
    // appDir: the program folder; empty means the folder of the running program (see AppDirFor).
    explicit TPubShareInfo(const QString &appDir = QString());
    // Writes the settings file (SaveToFile); a failure is remembered in LastSaveError.
    ~TPubShareInfo();

    QString ExeName;
    QString AppDir;       // ends with "/"
    QString SystemIniDir; // AppDir + "SystemIni"
    QString SysIniFile;   // SystemIniDir + "/sys.ini"
    QString HelpDir;      // AppDir + "Help/"
    int LangCode = 2052;
    int InterFaceCode = 2;
    int DeviceKind = 2;
    bool FastCalVisible = false;

    void LoadFromFile();
    // Returns false when the file cannot be written; LastSaveError then holds
    // "Unable to write to <file>".
    bool SaveToFile();
    QString LastSaveError;

    // Paths hanging off the members.
    QString LangFile(int code) const;  // SystemIniDir + "/lang/<code>.ini"
    QString ParaFile() const;          // SystemIniDir + "/lang/para.ini"
    QString DataDir() const;           // AppDir + "data/"

    // The program folder for an executable: its own folder when writable, else a per-user copy
    // under the XDG data home, created on first start from the installed folder.
    static QString AppDirFor(const QString &exePath);
};

// The process-wide settings; empty while they do not exist.
extern TPubShareInfo *PubShareInfo;
