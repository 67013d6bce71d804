// The fast calibration window: six calibration groups of reference readings against the logger's
// own samples, their offsets and verdicts, and the writing and reading of the logger's factory
// offsets. A service window of the factory edition; not modal, one at a time.
#pragma once

#include "uCalibCertificate.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uReportData.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QButtonGroup;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class TKV615Link;
class TStdParaObj;

// What the certificate of a factory offset write needs that the main window reaches and this
// room does not. Empty hooks: no certificate is written.
struct TCertificateHooks
{
    QString Folder;   // where certificates are kept (certificates/ beside data/)
    QString Operator; // who calibrates, as the page prints it: the operating-system account
    // The audit trail's head now, printed on the certificate.
    std::function<TReportAuditHead()> Head;
    // Records "certificate written" (serial, details) before the write is said done; false with
    // the reason when the entry can be neither appended nor queued.
    std::function<bool(const QString &serial, const QJsonObject &details, QString *error)> Record;
};

class TfastOffsetFrm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int GroupCount = 6;
    static constexpr int CustomItem = 6; // rg1: "自定义", after "组1" … "组6"

    // link: sends the window's requests, and its current readings fill the factory offsets;
    // stdPara: the standard parameters shown and stored; language: of the window's texts, the
    // table's and those written in code; caption: the caption of the action that opens the window
    // ("快速校准", "Fast Calibration"). parent: the window it is centred on; it owns the window.
    TfastOffsetFrm(TKV615Link *link, TStdParaObj *stdPara, const TLanguage &language, const QString &caption,
                   QWidget *parent = nullptr);
    ~TfastOffsetFrm() override;

    // The data set the offsets are computed against: nothing when no data view is open (said),
    // a null record when the view holds no data set. Set by the opener.
    std::function<std::optional<const TAnalyRec *>()> CurrentRecord;
    // Set by the opener: where certificates go and how they are recorded.
    TCertificateHooks Certificates;
    // The certificate of the last factory offset write; empty until one was written.
    QString LastCertificate() const { return FLastCertificate; }

    // The caption by the logger: "R7052" while its port is present and its kind is 0, 1 or 2,
    // otherwise the caption of the action that opened it.
    QString CaptionForLogger() const;

    // ---- The link's answer: the factory offsets of a current-readings answer, "#0.0".
    void FillFactoryOffsets(const TInterrupt &info);
    // The factory offset fields: these offsets, or empty when they are not known.
    void ShowFactoryOffsets(const std::optional<TChannelOffsets> &offsets);

    // ---- Event handlers
    void FormShow();
    void btnParaClick();
    void btn2Click();
    void btn1Click();
    void calcPcClick();
    void oneKeyoffsetClick();
    void BitBtn1Click();
    void Button1Click();
    void btncloseClick();
    void edtPCTEnter();

    // The window's language code (2052, 1028 or 1033): its texts come from CalibText.
    int LangCode() const { return FLanguage.Code; }

    // The rg1 item chosen: 0 … 5 for "组1" … "组6", CustomItem for "自定义".
    int rg1ItemIndex() const;
    void Setrg1ItemIndex(int index);

    // ---- Controls. Group controls are kept in arrays; their object names end in the group
    // number ("edtStdTG1", "edtTesthPag6", "lblphag3").
    QGroupBox *grp7 = nullptr; // "参数设置"
    QLabel *lblMinT = nullptr, *lblMaxT = nullptr, *lblMinRh = nullptr, *lblMaxRH = nullptr;
    QLabel *lblMinHpc = nullptr, *lblmaxHpc = nullptr;
    QLineEdit *edtMinT = nullptr, *edtMaxT = nullptr, *edtMinRh = nullptr, *edtMaxRH = nullptr;
    QLineEdit *edtMinHpc = nullptr, *edtmaxHpc = nullptr;
    QPushButton *btnPara = nullptr; // "保存设置"
    QPushButton *btn2 = nullptr;    // "清除设置"
    QPushButton *btn1 = nullptr;    // "载入KV617数据"

    QGroupBox *grp[GroupCount] = {};
    QDateTimeEdit *dtpStdTimeg[GroupCount] = {};
    QLineEdit *edtStdTG[GroupCount] = {}, *edtStdRHg[GroupCount] = {}, *edtStdHpaG[GroupCount] = {};
    QLineEdit *edtTestTg[GroupCount] = {}, *edtTestRhg[GroupCount] = {}, *edtTesthPag[GroupCount] = {};
    QLineEdit *edtPCTg[GroupCount] = {}, *edtPCRhg[GroupCount] = {}, *edtPCHPag[GroupCount] = {};
    QLabel *lblTg[GroupCount] = {}, *lblRhg[GroupCount] = {}, *lblphag[GroupCount] = {};

    QGroupBox *grpFactory = nullptr; // the factory offsets read from the logger
    QLabel *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr;
    QLineEdit *_edtTOffset = nullptr, *_edtHOffset = nullptr, *_edtPOffset = nullptr;

    QGroupBox *rg1 = nullptr; // "校准组标准"
    QButtonGroup *rg1Items = nullptr;
    QRadioButton *rg1Item[GroupCount + 1] = {};

    QGroupBox *grp8 = nullptr; // "自定义偏差数据"
    QLabel *lblPCT = nullptr, *lblPCRH = nullptr, *lblPCHPa = nullptr;
    QLineEdit *edtPCT = nullptr, *edtPCRH = nullptr, *edtPCHPa = nullptr;

    QPushButton *Button1 = nullptr;      // "读取厂商偏移数据"
    QPushButton *calcPc = nullptr;       // "计算偏差"
    QPushButton *oneKeyoffset = nullptr; // "一键校准"
    QPushButton *BitBtn1 = nullptr;      // "一键清除设备偏差"
    QPushButton *btnclose = nullptr;     // "退    出"

    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel = nullptr; // the one text panel

    // The 18 standard value edits, group by group (T, RH, hPa), and the six limit edits in the
    // order of the column: what "保存设置" and "清除设置" walk.
    QList<QLineEdit *> StdValueEdits() const;
    QList<QLineEdit *> LimitEdits() const;

    // Whether a standard value or limit edit holds a value other than the stored one.
    bool HasUnsavedSettings() const;
    // The save of "保存设置" without its message: false when a value was refused (nothing is
    // stored then). A file that cannot be written is said, but the values are held; written tells
    // whether para.ini was written.
    bool SaveSettings(bool *written = nullptr);
    // A group shown as at the start: no measured values, no offsets, "*" verdicts.
    void ClearGroupResult(int g);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TKV615Link> FLink;
    TStdParaObj *FStdPara = nullptr;
    TLanguage FLanguage;
    QString FCaption;
    void BuildParameterColumn();
    QGroupBox *BuildGroup(int g);
    QWidget *BuildBottomRow();
    QWidget *BuildButtonRow();
    void ShowVerdict(QLabel *label, bool pass);
    // The link once the access code is given and the logger is present; else nothing (said).
    TKV615Link *LinkForFactoryWrite();

    // A factory offset write: the offsets the logger holds are read (as found), then the new ones
    // written, which the link reads back (as left) before it says the write is done. One at a
    // time; clicks meanwhile are ignored.
    enum class TOffsetStep
    {
        Idle,
        ReadingAsFound,
        Writing,
    };
    struct TOffsetWrite
    {
        TCertificateWrite Write = TCertificateWrite::Custom;
        int Group = 0;                             // 1 … 6 for a group's offsets
        std::array<std::optional<double>, 3> Sent; // nothing: a blank field (10.0 goes out)
        double Wire[3] = {0, 0, 0};                // what DoWriteFactoryOffset is given
        std::optional<TChannelOffsets> AsFound, AsLeft;
        bool ShowResult = false; // the link's ShowResult at the click: a good end is said then
    };
    TOffsetStep FStep = TOffsetStep::Idle;
    TOffsetWrite FWrite;
    QString FLastCertificate;
    // The result of each group's last computation; cleared with the group's fields.
    std::optional<TCalibGroupResult> FResults[GroupCount];

    // Whether a write is under way (a click is then ignored).
    bool OffsetWriteRunning();
    void StartOffsetWrite(TKV615Link *link, const TOffsetWrite &write);
    void OffsetsRead(const TInterrupt &info);
    void OffsetStepFinished(int cmdType, bool ok);
    void OffsetStepBroken();
    void FinishOffsetWrite();
    void EndOffsetWrite();
    TCertificateInput CertificateInput() const;
    // Writes and records the certificate; what went wrong is added to said.
    void WriteCertificate(const TCertificateInput &input, QStringList &said);
};
