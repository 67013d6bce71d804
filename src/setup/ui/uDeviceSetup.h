// The device setup dialog: reads and writes the connected logger's settings and offsets through
// the link it is given; the link's answers are written back into its fields while it is open.
#pragma once

#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;
class TKV615Link;

class TDeviceSetupFrm : public QDialog
{
    Q_OBJECT
public:
    // FormCreate. link: the link that sends the dialog's requests and whose answers fill it (none:
    // the dialog only shows itself); the dialog is its setup session while it exists. language:
    // of its texts, the table's and those written in code. service: the edition that offers fast
    // calibration, whose dialog writes the factory offsets (after the access code) and offers
    // the production set-up.
    TDeviceSetupFrm(TKV615Link *link, const TLanguage &language, bool service, QWidget *parent = nullptr);
    ~TDeviceSetupFrm() override;

    // Captions written in code, by language code (the designed caption for other codes).
    static QString DialogCaption(int langCode); // empty for other codes: the designed one stays
    // The logger type shown for DevType 0 to 2 (empty for other types); English for other codes.
    static QString ProductTypeText(int langCode, int devType);

    // ---- Answers of the link, connected while the dialog exists
    void FillSetupDialog(const TInterrupt &info);
    void FillSetupCurrent(const TInterrupt &info);

    // ---- Event handlers
    void btnReadClick();
    void btnWriteInfoClick();
    void btnWriteTimeClick();
    void btnRestClick();
    void btnFactoryReSetClick();
    void btnReadOffSetClick();
    void btnWriteoffsetClick();
    void btnresetOffSetClick();
    void _btnresetOffSetClick();

    // Closes the dialog without asking about fields not written (the program closes it, e.g.
    // after the logger was restored and let go).
    void CloseWithoutAsking();
    // Whether the fields of a page differ from what the logger holds as far as the dialog knows
    // (its last answer or the last acknowledged write). Offsets: the group this edition writes.
    bool SettingsChanged() const;
    bool OffsetsChanged() const;
    // The question asked on closing with changed fields, and its Write button, by language code.
    static QString UnwrittenQuestion(int langCode);
    static QString WriteCaption(int langCode);

public Q_SLOTS:
    // Esc and the close box: changed fields not written ask Write / Discard / Cancel first.
    void reject() override;

public:
    // ---- Controls
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QStatusBar *stat1 = nullptr;
    QLabel *stat1Panel = nullptr; // the one panel of stat1: hint of the focused field

    QWidget *pnl1 = nullptr;
    QToolButton *btnRead = nullptr;
    QToolButton *btnWriteInfo = nullptr;
    QToolButton *btnRest = nullptr;
    QToolButton *btnWriteTime = nullptr;
    QToolButton *btnFactoryReSet = nullptr;

    QGroupBox *grp1 = nullptr;
    QLabel *lblUserName = nullptr;
    QLineEdit *edtUserName = nullptr;
    QLabel *lblProductType = nullptr;
    QPlainTextEdit *edtProductType = nullptr;
    QLabel *lblProductModel = nullptr;
    QLineEdit *edtProductModel = nullptr;
    QLabel *lblLogInterval = nullptr;
    QLineEdit *edtLogInterval = nullptr;
    QLabel *lbl1 = nullptr;
    QLabel *lblLogCount = nullptr;
    QLineEdit *edtLogCount = nullptr;
    QLabel *lblFlashTime = nullptr;
    QProgressBar *processFlashTime = nullptr;
    QLabel *lblCurDateTime = nullptr;
    QLineEdit *edtCurDateTime = nullptr;

    QGroupBox *grp2 = nullptr;
    QLabel *lblStartModel = nullptr;
    QComboBox *cbbStartModel = nullptr;
    QLabel *lblDelayTimer = nullptr;
    QLineEdit *edtDelayTimer = nullptr;
    QLabel *lbl2 = nullptr;
    QLabel *lblRecModel = nullptr;
    QCheckBox *chk_RecModel = nullptr;

    QGroupBox *grp3 = nullptr;
    QLabel *lblCH1High = nullptr;
    QLineEdit *edtCH1High = nullptr;
    QLabel *lbl3 = nullptr;
    QLabel *lblCH1Low = nullptr;
    QLineEdit *edtCH1Low = nullptr;
    QLabel *lbl4 = nullptr;
    QLabel *lblCH2High = nullptr;
    QLineEdit *edtCH2High = nullptr;
    QLabel *lbl5 = nullptr;
    QLabel *lblCH2Low = nullptr;
    QLineEdit *edtCH2Low = nullptr;
    QLabel *lbl6 = nullptr;

    QWidget *Panel3 = nullptr;
    QToolButton *btnReadOffSet = nullptr;
    QToolButton *btnWriteoffset = nullptr;

    QGroupBox *grp4 = nullptr;
    QLabel *lblCurT = nullptr;
    QLineEdit *edtCurT = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *lblCurH = nullptr;
    QLineEdit *edtCurH = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *lblCurP = nullptr;
    QLineEdit *edtCurP = nullptr;
    QLabel *Label5 = nullptr;

    QGroupBox *grpCH2OffSet = nullptr;
    QLabel *lblCH1OffSet = nullptr;
    QLineEdit *edtTOffset = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *lblCh2Offset = nullptr;
    QLineEdit *edtHOffset = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *lblCH3OffSet = nullptr;
    QLineEdit *edtPOffset = nullptr;
    QLabel *Label9 = nullptr;
    QToolButton *btnresetOffSet = nullptr;

    QGroupBox *_grpCH2OffSet = nullptr;
    QLabel *_lblCH1OffSet = nullptr;
    QLineEdit *_edtTOffset = nullptr;
    QLabel *Label15 = nullptr;
    QLabel *_lblCh2Offset = nullptr;
    QLineEdit *_edtHOffset = nullptr;
    QLabel *Label16 = nullptr;
    QLabel *_lblCH3OffSet = nullptr;
    QLineEdit *_edtPOffset = nullptr;
    QLabel *Label17 = nullptr;
    QToolButton *_btnresetOffSet = nullptr;

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TKV615Link> FLink;
    TLanguage FLanguage;
    bool FService = false;
    int LangCode() const { return FLanguage.Code; }
    bool LoggerConnected() const;
    bool WriteSettings(); // true when the request was sent
    bool WriteOffsets();
    QList<QWidget *> SettingsFields() const;
    QList<QWidget *> OffsetFields() const;
    void Remember(const QList<QWidget *> &fields);
    bool Changed(const QList<QWidget *> &fields) const;
    QHash<const QWidget *, QString> FKnown; // what each field showed when it matched the logger
    QHash<const QWidget *, QString> FSentSettings;
    QString FSentName; // the name of the settings write waiting for its acknowledgement
    bool FCloseQuietly = false;
    // "Write" on closing: the writes still to send (settings first), each after the previous
    // one's good acknowledgement; the dialog closes after the last one.
    enum TCloseWrite
    {
        CloseWriteSettings,
        CloseWriteOffsets
    };
    QList<TCloseWrite> FCloseWrites;
    int FAwaitedForClose = -1; // the command type whose acknowledgement the closing waits for
    void WriteNextBeforeClose();
    void CloseWriteFinished(int cmdType, bool ok);
    // The end of a settings or offset write: a written offset counts as kept (the fields keep
    // what was typed).
    void OffsetWriteFinished(int cmdType, bool ok);
    void BuildSettingsPage();
    void BuildOffsetsPage();
    void ApplyCaptions(int langCode);
    void ApplyLanguageTexts();
    void WatchFocus(QWidget *field, QString TLangIniObj::*hint);

    // Field → language text its focus shows in the status panel; a null member empties the panel.
    QHash<QObject *, QString TLangIniObj::*> FHints;
};
