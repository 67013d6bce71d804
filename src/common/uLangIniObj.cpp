// The language table: one text per key, read once from the language file of the chosen code.
#include "uLangIniObj.h"

#include "uIniFile.h"
#include "uPubShareInfo.h"
#include "uVersion.h"

#include <QFileInfo>

#include <array>

// Process-wide table pointer, null until something assigns it. TLanguage carries its own table
// pointer instead of reading this one.
TLangIniObj *LangIniObj = nullptr;

namespace {

// The text shown for a message whose key is missing from an existing language file.
constexpr const char *NoHint = "Hint message not exist";

} // namespace

// Built once on the first call as a function-local static and returned by reference, so every
// caller sees the same rows. Each row binds a key to a member pointer, so a new text needs a
// member in the class and one row here. Rows whose default is NoHint show that English sentence
// when an existing file lacks the key. Rows with an empty default stay empty unless the file
// provides the text.
const std::vector<TLangKey> &TLangIniObj::Keys()
{
    // Section, key, English default (UTF-8) and member, in file order.
    static const std::vector<TLangKey> keys = {
        // [sys]
        {"sys", "KVCopyright", "", &TLangIniObj::KVCopyright},
        {"sys", "HelpHint", "For Help ! Press Key F1", &TLangIniObj::HelpHint},
        {"sys", "SoftCaption", "R7052 Analyzer Soft", &TLangIniObj::SoftCaption},
        // [act]
        {"act", "actOpen", "Open", &TLangIniObj::actOpen},
        {"act", "actOpenHint", "Open history data", &TLangIniObj::actOpenHint},
        {"act", "actSave", "Save", &TLangIniObj::actSave},
        {"act", "actSaveHint", "Save", &TLangIniObj::actSaveHint},
        {"act", "actPrint", "Print", &TLangIniObj::actPrint},
        {"act", "actPrtView", "PrintView", &TLangIniObj::actPrtView},
        {"act", "actExPort", "Export", &TLangIniObj::actExPort},
        {"act", "actExPortHint", "Export Data to File", &TLangIniObj::actExPortHint},
        {"act", "actExpBMP", "BMP", &TLangIniObj::actExpBMP},
        {"act", "actExpBMPHint", "Export Data to BMP", &TLangIniObj::actExpBMPHint},
        {"act", "actConn", "Connected", &TLangIniObj::actConn},
        {"act", "actDisConn", "DisConnected", &TLangIniObj::actDisConn},
        {"act", "actSetup", "Setup", &TLangIniObj::actSetup},
        {"act", "actSetupHint", "Set Device parameter", &TLangIniObj::actSetupHint},
        {"act", "actDownLoad", "DownLoad", &TLangIniObj::actDownLoad},
        {"act", "actDownLoadHint", "DownLoad Device Records", &TLangIniObj::actDownLoadHint},
        {"act", "actDelete", "Delete", &TLangIniObj::actDelete},
        {"act", "actDeletehint", "Delete Device Records", &TLangIniObj::actDeletehint},
        {"act", "actFileList", "FileList", &TLangIniObj::actFileList},
        {"act", "actDataList", "DataList", &TLangIniObj::actDataList},
        {"act", "actQuery", "Query", &TLangIniObj::actQuery},
        {"act", "actHelp", "Help", &TLangIniObj::actHelp},
        {"act", "actQuit", "Quit", &TLangIniObj::actQuit},
        {"act", "actOrigianl", "Origianl", &TLangIniObj::actOrigianl},
        {"act", "actPrintSetup", "PrintSetup", &TLangIniObj::actPrintSetup},
        {"act", "actRestoryFact", "Restory Factory", &TLangIniObj::actRestoryFact},
        // [menu]
        {"menu", "mFile", "File(&F)", &TLangIniObj::mFile},
        {"menu", "mExPort", "Export data as File", &TLangIniObj::mExPort},
        {"menu", "mExpBmp", "Save picture as Bmp", &TLangIniObj::mExpBmp},
        {"menu", "mComm", "Communication(&C)", &TLangIniObj::mComm},
        {"menu", "mView", "View(&V)", &TLangIniObj::mView},
        {"menu", "mAbout", "About(&A)", &TLangIniObj::mAbout},
        {"menu", "mOrigina", "Origina Image", &TLangIniObj::mOrigina},
        {"menu", "mInterFace", "InterFace", &TLangIniObj::mInterFace},
        {"menu", "mClass_tyle", "Class_tyle", &TLangIniObj::mClass_tyle},
        {"menu", "mFlat_Style", "Flat_Style", &TLangIniObj::mFlat_Style},
        {"menu", "mXp_Style", "Xp_Style", &TLangIniObj::mXp_Style},
        {"menu", "mOffice_Style", "Office_Style", &TLangIniObj::mOffice_Style},
        // [device]
        {"device", "btnRead", "Read Info", &TLangIniObj::btnRead},
        {"device", "bthWrite", "Write Parame", &TLangIniObj::bthWrite},
        {"device", "btnTime", "Sync Time", &TLangIniObj::btnTime},
        {"device", "btnDefault", "Default", &TLangIniObj::btnDefault},
        {"device", "lblUserName", "User Name", &TLangIniObj::lblUserName},
        {"device", "lblproductType", "Device Type", &TLangIniObj::lblproductType},
        {"device", "lblproductModel", "Device Model", &TLangIniObj::lblproductModel},
        {"device", "lblLogInterval", "Log Interval", &TLangIniObj::lblLogInterval},
        {"device", "lblLogCount", "Log Count", &TLangIniObj::lblLogCount},
        {"device", "lblFlashTime", "Flash Time", &TLangIniObj::lblFlashTime},
        {"device", "lblStartModel", "StartModel", &TLangIniObj::lblStartModel},
        {"device", "lblDelayTime", "DelayTimer", &TLangIniObj::lblDelayTime},
        {"device", "lblRecModel", "Record Model", &TLangIniObj::lblRecModel},
        {"device", "lblCH1offset", "Ch1 OffSet", &TLangIniObj::lblCH1offset},
        {"device", "lblCH2offset", "Ch2 Offset", &TLangIniObj::lblCH2offset},
        {"device", "lblCH3offset", "Ch3 Offset", &TLangIniObj::lblCH3offset},
        {"device", "lblCH1high", "Ch1 Height", &TLangIniObj::lblCH1high},
        {"device", "lblCH1low", "Ch1 Low", &TLangIniObj::lblCH1low},
        {"device", "lblCH2High", "Ch2 Height", &TLangIniObj::lblCH2High},
        {"device", "lblCH2low", "Ch2 Low", &TLangIniObj::lblCH2low},
        {"device", "lblCurDateStr", "Device DateTime", &TLangIniObj::lblCurDateStr},
        {"device", "lblStartDate", "Start DateTime", &TLangIniObj::lblStartDate},
        {"device", "lblEndDate", "End DateTime", &TLangIniObj::lblEndDate},
        {"device", "lblCurT", "Current temperature", &TLangIniObj::lblCurT},
        {"device", "lblCurH", "Current humidity", &TLangIniObj::lblCurH},
        {"device", "lblCurP", "Current atmospheric", &TLangIniObj::lblCurP},
        // [message]
        {"message", "StartError", NoHint, &TLangIniObj::StartError},
        {"message", "devNotExist", NoHint, &TLangIniObj::devNotExist},
        {"message", "CmdOk", NoHint, &TLangIniObj::CmdOk},
        {"message", "CmdFail", NoHint, &TLangIniObj::CmdFail},
        {"message", "deleteQry", NoHint, &TLangIniObj::deleteQry},
        {"message", "restoryfact", NoHint, &TLangIniObj::restoryfact},
        {"message", "DeviceNameHint", NoHint, &TLangIniObj::DeviceNameHint},
        {"message", "offSetHint", NoHint, &TLangIniObj::offSetHint},
        {"message", "logIntervalHint", NoHint, &TLangIniObj::logIntervalHint},
        {"message", "offSetValueError", NoHint, &TLangIniObj::offSetValueError},
        {"message", "SynChroTime", "Synchronization DateTime is Success", &TLangIniObj::SynChroTime},
        {"message", "ChangePwsCmd", "Change PassWord is Success", &TLangIniObj::ChangePwsCmd},
        {"message", "offSetOk", "Off Seting is Success", &TLangIniObj::offSetOk},
        {"message", "DeleteDataOk", "Delete Data is Success", &TLangIniObj::DeleteDataOk},
        {"message", "CmdRestart", "Command Data is ReStart", &TLangIniObj::CmdRestart},
        {"message", "DownLoadDataOk", "DownLoad Data is Success", &TLangIniObj::DownLoadDataOk},
        {"message", "Analysis", "Current Analysis data,please wait...", &TLangIniObj::Analysis},
        {"message", "DownLoadStartHint", "Prepare Download data,please wait...", &TLangIniObj::DownLoadStartHint},
        {"message", "DownLoadCount", "Current Download data,receive %d byte", &TLangIniObj::DownLoadCount},
        {"message", "ChartCap", "%s Analysis report", &TLangIniObj::ChartCap},
        {"message", "ChartSubTitleA", "Total logs:%s, Begin:%s , End: %s", &TLangIniObj::ChartSubTitleA},
        {"message", "ChartSubTitleB", "Temperature(℃)", &TLangIniObj::ChartSubTitleB},
        {"message", "ChartSubTitleC", "Humidity(RH)", &TLangIniObj::ChartSubTitleC},
        {"message", "ChartSubTitleD", "Dew Point(DP)", &TLangIniObj::ChartSubTitleD},
        {"message", "ChartSubTitleE", "Pressure(hPa)", &TLangIniObj::ChartSubTitleE},
        {"message", "ChartSubTitleF", "Temperature(℉)", &TLangIniObj::ChartSubTitleF},
        {"message", "logFileError", "Log File is Error,Unable to load", &TLangIniObj::logFileError},
        {"message", "loadingFile", "Loading File...", &TLangIniObj::loadingFile},
        {"message", "upChartdb", "UpData Chart:%s RecordCount", &TLangIniObj::upChartdb},
        {"message", "clearChartDB", "Clear Chart database...", &TLangIniObj::clearChartDB},
        {"message", "maxValue", "MaxValue: %6.1f", &TLangIniObj::maxValue},
        {"message", "minValue", "MinValue: %6.1f", &TLangIniObj::minValue},
        {"message", "avgValue", "AverageValue: %6.1f", &TLangIniObj::avgValue},
        {"message", "tempRang", "", &TLangIniObj::tempRang},
        {"message", "humiRang", "", &TLangIniObj::humiRang},
        {"message", "delayHint", "", &TLangIniObj::delayHint},
        // [gridCap]
        {"gridCap", "Datecol", "DATE", &TLangIniObj::Datecol},
        {"gridCap", "Ccol", "℃", &TLangIniObj::Ccol},
        {"gridCap", "RHcol", "%RH", &TLangIniObj::RHcol},
        {"gridCap", "DPcol", "DP", &TLangIniObj::DPcol},
        {"gridCap", "mpacol", "hPa", &TLangIniObj::mpacol},
        {"gridCap", "Fcol", "℉", &TLangIniObj::Fcol},
    };
    // The order of the rows is the order ReadFromIni assigns the members.
    return keys;
}

// The file name comes from the settings' LangFile for the current LangCode. Loading happens at
// once, so a finished object already holds its texts.
TLangIniObj::TLangIniObj(const TPubShareInfo &info) : FFileName(info.LangFile(info.LangCode))
{
    // Before this call every QString member is empty. Whatever LoadFromFile does not assign stays
    // empty.
    LoadFromFile();
}

// An empty name, as Texts passes for its fallback table, finds no file, so that table keeps every
// text empty.
TLangIniObj::TLangIniObj(const QString &fileName) : FFileName(fileName)
{
    LoadFromFile();
}

const TLangIniObj &TLanguage::Texts() const
{
    // A window given a table reads that table's texts directly.
    if (Table)
        return *Table;
    // Built once on first use with an empty file name, so every text and VersionText are empty. It
    // is const and shared by every TLanguage without a table.
    static const TLangIniObj empty{QString()};
    return empty;
}

void TLangIniObj::LoadFromFile()
{
    // No file (or a code without a file, such as 1041): nothing is read and every text stays
    // empty, the caption and VersionText included.
    // A path that is there but not a plain file (a FIFO, a device) goes to the INI layer, which
    // ignores it and notes which file it ignored.
    if (!QFileInfo::exists(FFileName))
        return;
    // The file is parsed into a local INI object, and the members are assigned from it afterwards.
    // When loading fails and the file was not ignored, every text keeps its previous value.
    TIniFile ini;
    // An ignored file gives every text its default, so the program starts readable.
    if (ini.LoadFromFile(FFileName) || ini.Ignored())
        ReadFromIni(ini);
}

// Parses INI bytes already in memory. The result of LoadFromText is not checked, so every key
// still gets either its text or its default.
void TLangIniObj::ReadFromIniText(const QByteArray &iniText)
{
    // A fresh INI object, so no keys from an earlier read can leak into this one.
    TIniFile ini;
    ini.LoadFromText(iniText);
    ReadFromIni(ini);
}

void TLangIniObj::ReadFromIni(const TIniFile &ini)
{
    // Each member is overwritten on every call: the file's text when the key is present, otherwise
    // the UTF-8 default. Decoding from UTF-8 keeps defaults such as "℃" intact.
    for (const TLangKey &k : Keys())
        this->*k.Member = ini.ReadString(k.Section, k.Key, QString::fromUtf8(k.Default));
    const std::array<int, 4> v = GetFileVersion();
    VersionText = QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
    SoftCaption = SoftCaption + QLatin1Char('(') + VersionText + QLatin1Char(')');
}
