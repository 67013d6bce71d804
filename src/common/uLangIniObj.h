// The language table: every caption and message text of the program, read once from
// SystemIni/lang/<LangCode>.ini. A missing key takes its English default; a missing file leaves
// every text empty (and the caption without its version).
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class TIniFile;
class TPubShareInfo;
class TLangIniObj;

struct TLangKey
{
    const char *Section;
    const char *Key;
    const char *Default; // UTF-8
    QString TLangIniObj::*Member;
};

class TLangIniObj
{
public:
    // Composes the file name from the settings' SystemIniDir and LangCode, then loads it.
    explicit TLangIniObj(const TPubShareInfo &info);
    // Loads the given language file directly (tests, command line).
    explicit TLangIniObj(const QString &fileName);

    QString FFileName;
    QString VersionText; // "major.minor.release.build", set only when the file exists

    // One member per key, named after the key. SoftCaption holds the stored text followed by
    // "(" VersionText ")".
    QString KVCopyright;
    QString HelpHint;
    QString SoftCaption;
    QString actOpen;
    QString actOpenHint;
    QString actSave;
    QString actSaveHint;
    QString actPrint;
    QString actPrtView;
    QString actExPort;
    QString actExPortHint;
    QString actExpBMP;
    QString actExpBMPHint;
    QString actConn;
    QString actDisConn;
    QString actSetup;
    QString actSetupHint;
    QString actDownLoad;
    QString actDownLoadHint;
    QString actDelete;
    QString actDeletehint;
    QString actFileList;
    QString actDataList;
    QString actQuery;
    QString actHelp;
    QString actQuit;
    QString actOrigianl;
    QString actPrintSetup;
    QString actRestoryFact;
    QString mFile;
    QString mExPort;
    QString mExpBmp;
    QString mComm;
    QString mView;
    QString mAbout;
    QString mOrigina;
    QString mInterFace;
    QString mClass_tyle;
    QString mFlat_Style;
    QString mXp_Style;
    QString mOffice_Style;
    QString btnRead;
    QString bthWrite;
    QString btnTime;
    QString btnDefault;
    QString lblUserName;
    QString lblproductType;
    QString lblproductModel;
    QString lblLogInterval;
    QString lblLogCount;
    QString lblFlashTime;
    QString lblStartModel;
    QString lblDelayTime;
    QString lblRecModel;
    QString lblCH1offset;
    QString lblCH2offset;
    QString lblCH3offset;
    QString lblCH1high;
    QString lblCH1low;
    QString lblCH2High;
    QString lblCH2low;
    QString lblCurDateStr;
    QString lblStartDate;
    QString lblEndDate;
    QString lblCurT;
    QString lblCurH;
    QString lblCurP;
    QString StartError;
    QString devNotExist;
    QString CmdOk;
    QString CmdFail;
    QString deleteQry;
    QString restoryfact;
    QString DeviceNameHint;
    QString offSetHint;
    QString logIntervalHint;
    QString offSetValueError;
    QString SynChroTime;
    QString ChangePwsCmd;
    QString offSetOk;
    QString DeleteDataOk;
    QString CmdRestart;
    QString DownLoadDataOk;
    QString Analysis;
    QString DownLoadStartHint;
    QString DownLoadCount;
    QString ChartCap;
    QString ChartSubTitleA;
    QString ChartSubTitleB;
    QString ChartSubTitleC;
    QString ChartSubTitleD;
    QString ChartSubTitleE;
    QString ChartSubTitleF;
    QString logFileError;
    QString loadingFile;
    QString upChartdb;
    QString clearChartDB;
    QString maxValue;
    QString minValue;
    QString avgValue;
    QString tempRang;
    QString humiRang;
    QString delayHint;
    QString Datecol;
    QString Ccol;
    QString RHcol;
    QString DPcol;
    QString mpacol;
    QString Fcol;

    // Every key of the table in file order: section, key, default and member.
    static const std::vector<TLangKey> &Keys();

    // Reads the file when it exists and can be read; otherwise leaves every text as it is.
    void LoadFromFile();
    // Reads every key from an INI text already in memory (UTF-8); used by LoadFromFile.
    void ReadFromIniText(const QByteArray &iniText);
    // One pass over the key table: the file's text where the key is present, else the default;
    // then VersionText and the caption with the version.
    void ReadFromIni(const TIniFile &ini);
};

// The language a window or command speaks, handed to it by whoever makes it: the language code
// (for the texts written in code) and the table read for that code.
struct TLanguage
{
    int Code = 2052;
    const TLangIniObj *Table = nullptr; // null: no table loaded

    // The table; without one, an empty table (every text empty, as with a missing file).
    const TLangIniObj &Texts() const;
};

// The process-wide table; empty while it does not exist.
extern TLangIniObj *LangIniObj;
