// The fast calibration window: the limits and standard values of para.ini shown, saved and
// cleared; offsets computed against the shown data set with their verdicts; the factory offsets
// written after the access code, cleared and read through the main window's link. A write reads
// the offsets before and after it and leaves a calibration certificate.
#include "uFastOffSet.h"

#include "mydialogs.h"
#include "uCalibRules.h"
#include "uCalibTexts.h"
#include "uCertificatePdf.h"
#include "uDateTimeEdit.h"
#include "uDownloadRecord.h"
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uLoadKV615Data.h"
#include "uMessageHint.h"
#include "uSafeFile.h"
#include "uSetupRules.h"
#include "uStdParaObj.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <iterator>

namespace {

constexpr int ClientWidth = 1056;
constexpr int ClientHeight = 610;
constexpr int EditWidth = 56;

const QColor VerdictPending(128, 0, 0); // maroon "*" until a computation
const QColor VerdictPass(0, 128, 0);
const QColor VerdictFail(255, 0, 0);

QLineEdit *NewEdit(QWidget *parent, const QString &name, const QString &accessibleName)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessibleName);
    e->setFixedWidth(EditWidth);
    return e;
}

QLabel *NewLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QPushButton *NewButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption.simplified());
    b->setAutoDefault(false); // Enter in an edit must not press a button
    return b;
}

QString Text(TCalibText id, int langCode)
{
    return CalibText(id, langCode);
}

QString Numbered(const char *name, int g)
{
    return QLatin1String(name) + QString::number(g + 1);
}

// Offsets are typed as digits, "-" and "."; where the sign or the point stands is not checked.
void AcceptOffsetCharacters(QLineEdit *e)
{
    static const QRegularExpression offsetChars(FieldRulePattern(TFieldRule::OffsetChars));
    e->setValidator(new QRegularExpressionValidator(offsetChars, e));
}

void SetTextColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// Text read as a number (0 when it is none), rounded to one decimal as it is stored.
double StoredValue(const QLineEdit *e)
{
    return RoundOneDecimal(TextToFloatOrZero(e->text()));
}

} // namespace

TfastOffsetFrm::TfastOffsetFrm(TKV615Link *link, TStdParaObj *stdPara, const TLanguage &language,
                               const QString &caption, QWidget *parent)
    : QDialog(parent), FLink(link), FStdPara(stdPara), FLanguage(language), FCaption(caption)
{
    setObjectName(QStringLiteral("fastOffsetFrm"));
    setWindowTitle(FCaption);
    // A tool of the main window: above it, not modal, not resizable.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose); // FormClose: closing frees the window

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 0);
    root->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    BuildParameterColumn();
    auto *left = new QVBoxLayout;
    left->addWidget(grp7);
    left->addStretch(1);
    left->addWidget(btn1);
    top->addLayout(left);
    auto *groups = new QGridLayout;
    groups->setSpacing(6);
    for (int g = 0; g < GroupCount; ++g)
        groups->addWidget(BuildGroup(g), g / 3, g % 3);
    top->addLayout(groups, 1);
    root->addLayout(top, 1);
    root->addWidget(BuildBottomRow());
    root->addWidget(BuildButtonRow());

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel = new QLabel(StatusBar1);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setMinimumWidth(200);
    StatusBar1->addWidget(StatusPanel, 1);
    root->addWidget(StatusBar1);

    setFixedSize(ClientWidth, ClientHeight);
    Setrg1ItemIndex(CustomItem);
    if (FLink)
        connect(FLink, &TKV615Link::CurrentRead, this, &TfastOffsetFrm::FillFactoryOffsets);
}

TfastOffsetFrm::~TfastOffsetFrm()
{
    // Closed half-way through a write: the link says its results again.
    if (FStep != TOffsetStep::Idle && FLink)
        FLink->SetShowResult(FWrite.ShowResult);
}

void TfastOffsetFrm::BuildParameterColumn()
{
    const int lang = LangCode();
    grp7 = new QGroupBox(Text(TCalibText::Settings, lang), this);
    grp7->setObjectName(QStringLiteral("grp7"));
    auto *grid = new QGridLayout(grp7);
    grid->setVerticalSpacing(8);
    struct Row
    {
        QLabel **label;
        QLineEdit **edit;
        const char *labelName, *editName;
        TCalibText caption, description;
    };
    const Row rows[] = {
        {&lblMinT, &edtMinT, "lblMinT", "edtMinT", TCalibText::MinT, TCalibText::MinTName},
        {&lblMaxT, &edtMaxT, "lblMaxT", "edtMaxT", TCalibText::MaxT, TCalibText::MaxTName},
        {&lblMinRh, &edtMinRh, "lblMinRh", "edtMinRh", TCalibText::MinRh, TCalibText::MinRhName},
        {&lblMaxRH, &edtMaxRH, "lblMaxRH", "edtMaxRH", TCalibText::MaxRh, TCalibText::MaxRhName},
        {&lblMinHpc, &edtMinHpc, "lblMinHpc", "edtMinHpc", TCalibText::MinHpa, TCalibText::MinHpaName},
        {&lblmaxHpc, &edtmaxHpc, "lblmaxHpc", "edtmaxHpc", TCalibText::MaxHpa, TCalibText::MaxHpaName},
    };
    int r = 0;
    for (const Row &row : rows) {
        *row.label = NewLabel(grp7, QLatin1String(row.labelName), Text(row.caption, lang));
        *row.edit = NewEdit(grp7, QLatin1String(row.editName), Text(row.description, lang));
        (*row.label)->setBuddy(*row.edit);
        grid->addWidget(*row.label, r, 0);
        grid->addWidget(*row.edit, r, 1);
        ++r;
    }
    btnPara = NewButton(grp7, "btnPara", Text(TCalibText::SaveSettings, lang));
    btn2 = NewButton(grp7, "btn2", Text(TCalibText::ClearSettings, lang));
    grid->addWidget(btnPara, r++, 0, 1, 2);
    grid->addWidget(btn2, r++, 0, 1, 2);
    btn1 = NewButton(this, "btn1", Text(TCalibText::LoadKv617, lang));

    connect(btnPara, &QPushButton::clicked, this, &TfastOffsetFrm::btnParaClick);
    connect(btn2, &QPushButton::clicked, this, &TfastOffsetFrm::btn2Click);
    connect(btn1, &QPushButton::clicked, this, &TfastOffsetFrm::btn1Click);
}

QGroupBox *TfastOffsetFrm::BuildGroup(int g)
{
    const int lang = LangCode();
    const QString group = Text(TCalibText::Group, lang).arg(g + 1);
    auto *box = new QGroupBox(group, this);
    box->setObjectName(Numbered("grp", g));
    grp[g] = box;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(3);
    grid->setHorizontalSpacing(4);

    auto *timeLabel = NewLabel(box, Numbered("lblStdTimeg", g), Text(TCalibText::Time, lang));
    dtpStdTimeg[g] = new TDateTimeEdit(box);
    dtpStdTimeg[g]->setObjectName(Numbered("dtpStdTimeg", g));
    dtpStdTimeg[g]->setMinimumDate(QDate(1899, 12, 30));
    dtpStdTimeg[g]->setAccessibleName(Text(TCalibText::StdTimeName, lang).arg(group));
    timeLabel->setBuddy(dtpStdTimeg[g]);
    grid->addWidget(timeLabel, 0, 0);
    grid->addWidget(dtpStdTimeg[g], 0, 1, 1, 4);

    // Rows 1-3: standard and measured value of each channel; rows 4-6: its offset and verdict.
    const TCalibText stdCaptions[3] = {TCalibText::StdT, TCalibText::StdRh, TCalibText::StdHpa};
    const TCalibText testCaptions[3] = {TCalibText::TestT, TCalibText::TestRh, TCalibText::TestHpa};
    const TCalibText offsetCaptions[3] = {TCalibText::OffsetT, TCalibText::OffsetRh, TCalibText::OffsetHpa};
    QLineEdit **stdEdit[3] = {&edtStdTG[g], &edtStdRHg[g], &edtStdHpaG[g]};
    QLineEdit **test[3] = {&edtTestTg[g], &edtTestRhg[g], &edtTesthPag[g]};
    QLineEdit **offset[3] = {&edtPCTg[g], &edtPCRhg[g], &edtPCHPag[g]};
    QLabel **verdict[3] = {&lblTg[g], &lblRhg[g], &lblphag[g]};
    const char *stdNames[3] = {"edtStdTG", "edtStdRHg", "edtStdHpaG"};
    const char *testNames[3] = {"edtTestTg", "edtTestRhg", "edtTesthPag"};
    const char *offsetNames[3] = {"edtPCTg", "edtPCRhg", "edtPCHPag"};
    const char *verdictNames[3] = {"lblTg", "lblRhg", "lblphag"};
    for (int c = 0; c < 3; ++c) {
        const QString stdCaption = Text(stdCaptions[c], lang);
        const QString testCaption = Text(testCaptions[c], lang);
        const QString offsetCaption = Text(offsetCaptions[c], lang);

        auto *stdLabel = NewLabel(box, Numbered(stdNames[c], g) + QStringLiteral("Label"), stdCaption);
        *stdEdit[c] = NewEdit(box, Numbered(stdNames[c], g), group + QLatin1Char(' ') + stdCaption);
        stdLabel->setBuddy(*stdEdit[c]);
        auto *testLabel = NewLabel(box, Numbered(testNames[c], g) + QStringLiteral("Label"), testCaption);
        *test[c] = NewEdit(box, Numbered(testNames[c], g), group + QLatin1Char(' ') + testCaption);
        (*test[c])->setEnabled(false);
        grid->addWidget(stdLabel, 1 + c, 0);
        grid->addWidget(*stdEdit[c], 1 + c, 1);
        grid->addWidget(testLabel, 1 + c, 2);
        grid->addWidget(*test[c], 1 + c, 3);

        auto *offsetLabel = NewLabel(box, Numbered(offsetNames[c], g) + QStringLiteral("Label"), offsetCaption);
        *offset[c] = NewEdit(box, Numbered(offsetNames[c], g), group + QLatin1Char(' ') + offsetCaption);
        (*offset[c])->setReadOnly(true);
        AcceptOffsetCharacters(*offset[c]);
        offsetLabel->setBuddy(*offset[c]);
        *verdict[c] = NewLabel(box, Numbered(verdictNames[c], g), QStringLiteral("*"));
        SetTextColour(*verdict[c], VerdictPending);
        grid->addWidget(offsetLabel, 4 + c, 0);
        grid->addWidget(*offset[c], 4 + c, 1);
        grid->addWidget(*verdict[c], 4 + c, 2, 1, 2);
    }
    // A result belongs to the time and the values it was computed with: once they change, the
    // group shows nothing until it is computed again.
    connect(dtpStdTimeg[g], &QDateTimeEdit::dateTimeChanged, this, [this, g] { ClearGroupResult(g); });
    for (QLineEdit *e : {edtStdTG[g], edtStdRHg[g], edtStdHpaG[g]})
        connect(e, &QLineEdit::textChanged, this, [this, g] { ClearGroupResult(g); });
    // Tab walks the time and the three standard values first, then the offsets.
    QWidget *const order[] = {dtpStdTimeg[g], edtStdTG[g], edtStdRHg[g], edtStdHpaG[g],
                              edtPCTg[g],     edtPCRhg[g], edtPCHPag[g]};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    grid->setColumnStretch(4, 1);
    return box;
}

QWidget *TfastOffsetFrm::BuildBottomRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("pnlBottom"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // Three labelled offset edits side by side.
    const int lang = LangCode();
    // owner: the edits' accessible name, %1 standing for the label.
    const auto offsetBox = [lang](QGroupBox *box, QLabel **labels[3], const char *labelNames[3], QLineEdit **edits[3],
                                  const char *editNames[3], const QString &owner) {
        auto *grid = new QHBoxLayout(box);
        grid->setContentsMargins(6, 2, 6, 4);
        const TCalibText captions[3] = {TCalibText::BoxT, TCalibText::BoxRh, TCalibText::BoxHpa};
        for (int c = 0; c < 3; ++c) {
            const QString caption = Text(captions[c], lang);
            *labels[c] = NewLabel(box, QLatin1String(labelNames[c]), caption);
            *edits[c] = NewEdit(box, QLatin1String(editNames[c]), owner.arg(caption));
            AcceptOffsetCharacters(*edits[c]);
            (*labels[c])->setBuddy(*edits[c]);
            grid->addWidget(*labels[c]);
            grid->addWidget(*edits[c]);
            if (c < 2)
                grid->addSpacing(6);
        }
    };

    grpFactory = new QGroupBox(Text(TCalibText::FactoryOffsets, lang), row);
    grpFactory->setObjectName(QStringLiteral("grpFactory"));
    QLabel **factoryLabels[3] = {&Label11, &Label12, &Label13};
    QLineEdit **factoryEdits[3] = {&_edtTOffset, &_edtHOffset, &_edtPOffset};
    const char *factoryLabelNames[3] = {"Label11", "Label12", "Label13"};
    const char *factoryEditNames[3] = {"_edtTOffset", "_edtHOffset", "_edtPOffset"};
    offsetBox(grpFactory, factoryLabels, factoryLabelNames, factoryEdits, factoryEditNames,
              Text(TCalibText::FactoryName, lang));
    for (QLineEdit *e : {_edtTOffset, _edtHOffset, _edtPOffset})
        e->setEnabled(false);
    layout->addWidget(grpFactory);

    rg1 = new QGroupBox(Text(TCalibText::ReferenceGroup, lang), row);
    rg1->setObjectName(QStringLiteral("rg1"));
    rg1Items = new QButtonGroup(rg1);
    auto *items = new QGridLayout(rg1);
    items->setContentsMargins(6, 2, 6, 4);
    items->setVerticalSpacing(2);
    for (int i = 0; i <= GroupCount; ++i) {
        const QString caption =
            i < GroupCount ? Text(TCalibText::Group, lang).arg(i + 1) : Text(TCalibText::Custom, lang);
        rg1Item[i] = new QRadioButton(caption, rg1);
        rg1Item[i]->setObjectName(QStringLiteral("rg1Item%1").arg(i));
        rg1Item[i]->setAccessibleName(Text(TCalibText::ReferenceName, lang).arg(caption));
        rg1Items->addButton(rg1Item[i], i);
        items->addWidget(rg1Item[i], i / 5, i % 5); // five columns
    }
    layout->addWidget(rg1);

    grp8 = new QGroupBox(Text(TCalibText::CustomOffsets, lang), row);
    grp8->setObjectName(QStringLiteral("grp8"));
    QLabel **customLabels[3] = {&lblPCT, &lblPCRH, &lblPCHPa};
    QLineEdit **customEdits[3] = {&edtPCT, &edtPCRH, &edtPCHPa};
    const char *customLabelNames[3] = {"lblPCT", "lblPCRH", "lblPCHPa"};
    const char *customEditNames[3] = {"edtPCT", "edtPCRH", "edtPCHPa"};
    offsetBox(grp8, customLabels, customLabelNames, customEdits, customEditNames, Text(TCalibText::CustomName, lang));
    for (QLineEdit *e : {edtPCT, edtPCRH, edtPCHPa})
        e->installEventFilter(this); // edtPCTEnter
    layout->addWidget(grp8);
    layout->addStretch(1);
    return row;
}

QWidget *TfastOffsetFrm::BuildButtonRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("pnlButtons"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    const int lang = LangCode();
    Button1 = NewButton(row, "Button1", Text(TCalibText::ReadFactory, lang));
    calcPc = NewButton(row, "calcPc", Text(TCalibText::Compute, lang));
    oneKeyoffset = NewButton(row, "oneKeyoffset", Text(TCalibText::Calibrate, lang));
    BitBtn1 = NewButton(row, "BitBtn1", Text(TCalibText::ClearFactory, lang));
    btnclose = NewButton(row, "btnclose", Text(TCalibText::Close, lang));
    layout->addStretch(1);
    for (QPushButton *b : {Button1, calcPc, oneKeyoffset, BitBtn1, btnclose}) {
        b->setMinimumWidth(120);
        layout->addWidget(b);
    }
    connect(Button1, &QPushButton::clicked, this, &TfastOffsetFrm::Button1Click);
    connect(calcPc, &QPushButton::clicked, this, &TfastOffsetFrm::calcPcClick);
    connect(oneKeyoffset, &QPushButton::clicked, this, &TfastOffsetFrm::oneKeyoffsetClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfastOffsetFrm::BitBtn1Click);
    connect(btnclose, &QPushButton::clicked, this, &TfastOffsetFrm::btncloseClick);
    return row;
}

QList<QLineEdit *> TfastOffsetFrm::StdValueEdits() const
{
    QList<QLineEdit *> edits;
    for (int g = 0; g < GroupCount; ++g)
        edits << edtStdTG[g] << edtStdRHg[g] << edtStdHpaG[g];
    return edits;
}

QList<QLineEdit *> TfastOffsetFrm::LimitEdits() const
{
    return {edtMinT, edtMaxT, edtMinRh, edtMaxRH, edtMinHpc, edtmaxHpc};
}

int TfastOffsetFrm::rg1ItemIndex() const
{
    return rg1Items->checkedId();
}

void TfastOffsetFrm::Setrg1ItemIndex(int index)
{
    if (QAbstractButton *b = rg1Items->button(index))
        b->setChecked(true);
}

// ---------------------------------------------------------------- showing, saving, clearing

void TfastOffsetFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Restoring from the task bar is no new showing.
    if (!event->spontaneous())
        FormShow();
}

QString TfastOffsetFrm::CaptionForLogger() const
{
    QString caption = FCaption;
    if (FLink && FLink->PortPresent()) {
        const int kind = FLink->ComCmd.Info.DevType;
        if (kind >= 0 && kind <= 2)
            caption = QStringLiteral("R7052");
    }
    return caption;
}

void TfastOffsetFrm::FormShow()
{
    if (const TStdParaObj *p = FStdPara) {
        for (int g = 0; g < GroupCount; ++g) {
            dtpStdTimeg[g]->setDateTime(DateTimeToQDateTime(p->StdTime(g + 1)));
            edtStdTG[g]->setText(FormatOneDecimal(p->StdT(g + 1)));
            edtStdRHg[g]->setText(FormatOneDecimal(p->StdRh(g + 1)));
            edtStdHpaG[g]->setText(FormatOneDecimal(p->StdHpa(g + 1)));
        }
        const double limits[6] = {p->mint, p->maxt, p->minrh, p->maxRH, p->minhpc, p->maxHpc};
        const QList<QLineEdit *> edits = LimitEdits();
        for (int i = 0; i < 6; ++i)
            edits[i]->setText(FormatOneDecimal(limits[i]));
    }
    setWindowTitle(CaptionForLogger());
    if (const QWidget *opener = parentWidget()) // centred on the window that opened it
        move(opener->frameGeometry().center() - rect().center());
}

void TfastOffsetFrm::btnParaClick()
{
    bool written = false;
    if (SaveSettings(&written) && written)
        ::ShowMessageHint(Text(TCalibText::Saved, LangCode()), false);
}

bool TfastOffsetFrm::HasUnsavedSettings() const
{
    const TStdParaObj *p = FStdPara;
    if (!p)
        return false;
    for (int g = 0; g < GroupCount; ++g) {
        // Compared as they would be stored; a value that cannot be stored (NaN) is unsaved too.
        if (!(StoredValue(edtStdTG[g]) == p->StdT(g + 1)) || !(StoredValue(edtStdRHg[g]) == p->StdRh(g + 1)) ||
            !(StoredValue(edtStdHpaG[g]) == p->StdHpa(g + 1)))
            return true;
    }
    const double limits[6] = {p->mint, p->maxt, p->minrh, p->maxRH, p->minhpc, p->maxHpc};
    const QList<QLineEdit *> edits = LimitEdits();
    for (int i = 0; i < 6; ++i) {
        if (!(StoredValue(edits[i]) == limits[i]))
            return true;
    }
    return false;
}

bool TfastOffsetFrm::SaveSettings(bool *written)
{
    if (written)
        *written = false;
    for (QLineEdit *e : StdValueEdits()) {
        if (e->text().isEmpty())
            e->setText(QStringLiteral("0"));
    }
    for (QLineEdit *e : LimitEdits()) {
        if (e->text().isEmpty())
            e->setText(QStringLiteral("0.0"));
    }
    TStdParaObj *p = FStdPara;
    if (!p)
        return false;
    // All or nothing: a value too large to round would be stored as NaN.
    for (QLineEdit *e : StdValueEdits() + LimitEdits()) {
        if (!RoundsToOneDecimal(TextToFloatOrZero(e->text()))) {
            ::ShowMessageHint(Text(TCalibText::NotStorable, LangCode()).arg(e->accessibleName(), e->text()), false);
            return false;
        }
    }
    // The edits keep what was typed; only the stored value is rounded.
    for (int g = 0; g < GroupCount; ++g) {
        p->SetStdT(g + 1, StoredValue(edtStdTG[g]));
        p->SetStdRh(g + 1, StoredValue(edtStdRHg[g]));
        p->SetStdHpa(g + 1, StoredValue(edtStdHpaG[g]));
        p->SetStdTime(g + 1, QDateTimeToDateTime(dtpStdTimeg[g]->dateTime()));
    }
    p->mint = StoredValue(edtMinT);
    p->maxt = StoredValue(edtMaxT);
    p->minrh = StoredValue(edtMinRh);
    p->maxRH = StoredValue(edtMaxRH);
    p->minhpc = StoredValue(edtMinHpc);
    p->maxHpc = StoredValue(edtmaxHpc);
    if (!p->SaveToFile()) {
        QString text = p->LastSaveError;
        if (!p->LastSaveReason.isEmpty())
            text += QLatin1Char('\n') + p->LastSaveReason;
        ::ShowMessageHint(text, false);
    } else if (written) {
        *written = true;
    }
    return true;
}

void TfastOffsetFrm::ClearGroupResult(int g)
{
    if (g < 0 || g >= GroupCount)
        return;
    FResults[g].reset();
    for (QLineEdit *e : {edtTestTg[g], edtTestRhg[g], edtTesthPag[g], edtPCTg[g], edtPCRhg[g], edtPCHPag[g]})
        e->clear();
    for (QLabel *l : {lblTg[g], lblRhg[g], lblphag[g]}) {
        l->setText(QStringLiteral("*"));
        SetTextColour(l, VerdictPending);
    }
}

void TfastOffsetFrm::btn2Click()
{
    for (QLineEdit *e : StdValueEdits())
        e->setText(QStringLiteral("0"));
    for (QLineEdit *e : LimitEdits()) {
        if (e->text().isEmpty())
            e->setText(QStringLiteral("0.0"));
    }
}

void TfastOffsetFrm::edtPCTEnter()
{
    StatusPanel->setText(Text(TCalibText::OffsetRangeHint, LangCode()));
}

bool TfastOffsetFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && (watched == edtPCT || watched == edtPCRH || watched == edtPCHPa))
        edtPCTEnter();
    return QDialog::eventFilter(watched, event);
}

void TfastOffsetFrm::keyPressEvent(QKeyEvent *event)
{
    // Esc would close the window and lose typed reference values; "退    出" closes it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfastOffsetFrm::btncloseClick()
{
    close();
}

// ---------------------------------------------------------------- reference import

void TfastOffsetFrm::btn1Click()
{
    TLoadKV615DataFrm dialog(LangCode(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList target = dialog.TargetLines();
    if (target.isEmpty())
        return;
    const TKv617Import import = ImportKv617Lines(target, QDateTime::currentDateTime());
    for (int g = 0; g < import.Groups.size() && g < GroupCount; ++g) {
        const TKv617Group &group = import.Groups.at(g);
        dtpStdTimeg[g]->setDateTime(DateTimeToQDateTime(group.StdTime));
        edtStdTG[g]->setText(group.TempText);
        edtStdRHg[g]->setText(group.HumiText);
    }
    // New reference readings: no group keeps a result computed with the old ones.
    for (int g = 0; g < GroupCount; ++g)
        ClearGroupResult(g);
    // A short line stopped the import: what was filled stays on screen, nothing is saved, and the
    // operator is told which line it was.
    if (import.Save)
        btnParaClick();
    else if (import.ShortLine >= 0)
        ::ShowMessageHint(
            Text(TCalibText::ShortLine, LangCode()).arg(import.ShortLine + 1).arg(target.at(import.ShortLine)), false);
}

// ---------------------------------------------------------------- offsets and verdicts

void TfastOffsetFrm::ShowVerdict(QLabel *label, bool pass)
{
    label->setText(pass ? QStringLiteral("pass") : QStringLiteral("No_Pass"));
    SetTextColour(label, pass ? VerdictPass : VerdictFail);
}

void TfastOffsetFrm::calcPcClick()
{
    const TStdParaObj *p = FStdPara;
    if (!p)
        return;
    // The operator computes with what the window shows: values typed but not saved are saved first,
    // as "保存设置" does, rather than comparing against older ones.
    if (HasUnsavedSettings()) {
        bool written = false;
        if (!SaveSettings(&written))
            return;
        if (written)
            StatusPanel->setText(Text(TCalibText::Saved, LangCode()));
    }
    const TCalibLimits limits{p->mint, p->maxt, p->minrh, p->maxRH, p->minhpc, p->maxHpc};
    const std::optional<const TAnalyRec *> current = CurrentRecord ? CurrentRecord() : std::nullopt;
    if (!current) {
        ::ShowMessageHint(Text(TCalibText::NoDataSet, LangCode()), false);
        return;
    }
    const TAnalyRec *record = *current;
    if (!record)
        return; // a view without a data set finds no sample for any group
    for (int g = 0; g < GroupCount; ++g) {
        const double stdTime = QDateTimeToDateTime(dtpStdTimeg[g]->dateTime());
        const TCalibGroupResult r =
            ComputeCalibGroup(record->Values, stdTime, p->StdT(g + 1), p->StdRh(g + 1), p->StdHpa(g + 1), limits);
        if (!r.Found)
            continue; // the group keeps what it showed
        edtTestTg[g]->setText(FormatOneDecimal(r.Sample.TempC));
        edtTestRhg[g]->setText(FormatOneDecimal(r.Sample.Humidity));
        edtTesthPag[g]->setText(FormatOneDecimal(r.Sample.Pressure));
        edtPCTg[g]->setText(FormatOneDecimal(r.OffsetT));
        edtPCRhg[g]->setText(FormatOneDecimal(r.OffsetRH));
        edtPCHPag[g]->setText(FormatOneDecimal(r.OffsetHPa));
        ShowVerdict(lblTg[g], r.PassT);
        ShowVerdict(lblRhg[g], r.PassRH);
        ShowVerdict(lblphag[g], r.PassHPa);
        FResults[g] = r;
    }
}

// ---------------------------------------------------------------- factory offsets

bool TfastOffsetFrm::OffsetWriteRunning()
{
    if (FStep == TOffsetStep::Idle)
        return false;
    // Every step waits for an answer; a step whose request no longer waits (the port was closed
    // by hand) will hear nothing more and is let go.
    if (FLink && FLink->AwaitingAnswer())
        return true;
    EndOffsetWrite();
    return false;
}

void TfastOffsetFrm::oneKeyoffsetClick()
{
    if (OffsetWriteRunning())
        return;
    const int item = rg1ItemIndex();
    QLineEdit *t = edtPCT, *rh = edtPCRH, *hpa = edtPCHPa;
    const bool group = item >= 0 && item < GroupCount;
    if (group) {
        t = edtPCTg[item];
        rh = edtPCRhg[item];
        hpa = edtPCHPag[item];
    }
    // What can be judged without the logger is judged before the access code is asked.
    const TOffsetCheck check = ValidateOffsets(t->text(), rh->text(), hpa->text());
    if (!check.Ok) {
        // The language's text, then which field holds what: after a reference import the
        // group's offsets were never typed, and a channel the file left out is far off.
        QStringList refused;
        const QLineEdit *fields[] = {t, rh, hpa};
        for (int c = 0; c < 3; ++c) {
            if (check.OutOfRange[c])
                refused << Text(TCalibText::OutOfRangeValue, LangCode())
                               .arg(fields[c]->accessibleName(), fields[c]->text().trimmed());
        }
        const bool chinese = LangCode() == 2052 || LangCode() == 1028;
        ::ShowMessageHint(FLanguage.Texts().offSetValueError + QLatin1Char('\n') +
                              refused.join(chinese ? QStringLiteral("；") : QStringLiteral("; ")),
                          false);
        return;
    }
    if (group) {
        bool failed = false;
        for (const QLabel *verdict : {lblTg[item], lblRhg[item], lblphag[item]})
            failed = failed || verdict->text() == QLatin1String("No_Pass");
        if (failed && ::ShowMessageHint(Text(TCalibText::NoPassQuestion, LangCode()).arg(item + 1), true) != 1)
            return;
    }
    TKV615Link *link = LinkForFactoryWrite();
    if (!link)
        return;
    TOffsetWrite write;
    write.Write = group ? TCertificateWrite::Group : TCertificateWrite::Custom;
    write.Group = group ? item + 1 : 0;
    const std::pair<QLineEdit *, double> sent[] = {{t, check.T}, {rh, check.RH}, {hpa, check.HPa}};
    for (int c = 0; c < 3; ++c) {
        write.Wire[c] = sent[c].second;
        // An empty field goes out as the marker that leaves the logger's offset alone.
        if (!sent[c].first->text().trimmed().isEmpty())
            write.Sent[c] = sent[c].second;
    }
    StartOffsetWrite(link, write);
}

void TfastOffsetFrm::BitBtn1Click()
{
    if (OffsetWriteRunning())
        return;
    // Irreversible: the logger's calibration is lost. Asked first, and guarded like any write.
    if (::ShowMessageHint(Text(TCalibText::ClearQuestion, LangCode()), true) != 1)
        return;
    TKV615Link *link = LinkForFactoryWrite();
    if (!link)
        return;
    link->SetShowResult(true);
    TOffsetWrite write;
    write.Write = TCertificateWrite::Cleared;
    write.Sent = {0.0, 0.0, 0.0};
    StartOffsetWrite(link, write);
}

TKV615Link *TfastOffsetFrm::LinkForFactoryWrite()
{
    // Every write of the factory offsets needs the access code, then a logger that is still there.
    if (!AskAccessCode(QStringLiteral("R7052"), LangCode()))
        return nullptr;
    TKV615Link *link = FLink;
    if (link && !link->PortPresent()) {
        link->ShowHotPlugError();
        return nullptr;
    }
    return link;
}

void TfastOffsetFrm::StartOffsetWrite(TKV615Link *link, const TOffsetWrite &write)
{
    FWrite = write;
    FWrite.ShowResult = link->ShowResult();
    connect(link, &TKV615Link::CurrentRead, this, &TfastOffsetFrm::OffsetsRead, Qt::UniqueConnection);
    connect(link, &TKV615Link::CommandFinished, this, &TfastOffsetFrm::OffsetStepFinished, Qt::UniqueConnection);
    connect(link, &TKV615Link::RequestAbandoned, this, &TfastOffsetFrm::OffsetStepBroken, Qt::UniqueConnection);
    connect(link, &TKV615Link::DeviceLost, this, &TfastOffsetFrm::OffsetStepBroken, Qt::UniqueConnection);
    // Nothing is sent without a connected logger (no message, as for any request).
    FStep = TOffsetStep::ReadingAsFound;
    if (!link->DoReadCurrent())
        FStep = TOffsetStep::Idle;
}

void TfastOffsetFrm::OffsetsRead(const TInterrupt &info)
{
    if (FStep == TOffsetStep::ReadingAsFound)
        FWrite.AsFound = TChannelOffsets{info.FactTOffset, info.FactHOffset, info.FactPOffset};
}

void TfastOffsetFrm::OffsetStepFinished(int cmdType, bool ok)
{
    TKV615Link *link = FLink;
    switch (FStep) {
    case TOffsetStep::Idle:
        return;
    case TOffsetStep::ReadingAsFound:
        if (cmdType != Kv615CmdType::ReadCurrent)
            return;
        if (!ok || !link) {
            EndOffsetWrite(); // the link said CmdFail; nothing was written
            return;
        }
        // The link stays silent about the acknowledgement: the write is said done once its
        // certificate is written and recorded.
        link->SetShowResult(false);
        FStep = TOffsetStep::Writing;
        if (!link->DoWriteFactoryOffset(FWrite.Wire[0], FWrite.Wire[1], FWrite.Wire[2]))
            EndOffsetWrite();
        return;
    case TOffsetStep::Writing:
        if (cmdType != Kv615CmdType::WriteFactoryOffset)
            return;
        if (!ok || !link) {
            EndOffsetWrite(); // CmdFail was said; the fields keep what they showed
            return;
        }
        // The link read the offsets back after the acknowledgement, as for every offset write:
        // as left is what the logger reported then, and nothing when that read did not come.
        FWrite.AsLeft = link->OffsetsReadBack();
        ShowFactoryOffsets(FWrite.AsLeft);
        FinishOffsetWrite();
        return;
    }
}

void TfastOffsetFrm::OffsetStepBroken()
{
    // The logger went away or the request was dropped before the write was acknowledged (an
    // acknowledged one has finished first, read back or not): nothing to certify.
    if (FStep != TOffsetStep::Idle)
        EndOffsetWrite();
}

void TfastOffsetFrm::EndOffsetWrite()
{
    if (FLink)
        FLink->SetShowResult(FWrite.ShowResult);
    FStep = TOffsetStep::Idle;
}

void TfastOffsetFrm::FinishOffsetWrite()
{
    EndOffsetWrite();
    const TCertificateInput input = CertificateInput();
    QStringList said;
    const bool confirmed = CheckReadBack(input).Confirmed;
    if (!confirmed)
        said << NotConfirmedMessage(input, LangCode());
    WriteCertificate(input, said);
    // Said once the certificate is written and recorded.
    if (confirmed && FWrite.ShowResult && FLanguage.Table)
        said << FLanguage.Table->offSetOk;
    if (!said.isEmpty())
        ::ShowMessageHint(said.join(QStringLiteral("\n\n")), false);
}

TCertificateInput TfastOffsetFrm::CertificateInput() const
{
    const int lang = LangCode();
    TCertificateInput in;
    if (FLink) {
        const TInterrupt &info = FLink->ComCmd.Info;
        in.LoggerName = info.UserName;
        in.Serial = info.IDSerial;
        in.KindName = KindText(info.DevType, lang);
    }
    in.ProgramVersion = ProgramVersionText();
    for (int g = 0; g < GroupCount; ++g) {
        TCertificateGroup group;
        group.Number = g + 1;
        group.StdTime = QDateTimeToDateTime(dtpStdTimeg[g]->dateTime());
        // As stored and computed with: a computation saves what is shown first.
        group.StdT = StoredValue(edtStdTG[g]);
        group.StdRH = StoredValue(edtStdRHg[g]);
        group.StdHPa = StoredValue(edtStdHpaG[g]);
        group.Result = FResults[g];
        in.Groups << group;
    }
    if (FStdPara) {
        const TStdParaObj *p = FStdPara;
        in.Limits = TCalibLimits{p->mint, p->maxt, p->minrh, p->maxRH, p->minhpc, p->maxHpc};
    }
    in.Write = FWrite.Write;
    in.WrittenGroup = FWrite.Group;
    in.Sent = FWrite.Sent;
    in.AsFound = FWrite.AsFound;
    in.AsLeft = FWrite.AsLeft;
    in.Operator = Certificates.Operator;
    in.AtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    in.AuditHeadLabel = ReportText(TReportText::AuditHead, lang);
    in.AuditHeadText = AuditHeadText(Certificates.Head ? Certificates.Head() : TReportAuditHead{}, lang);
    return in;
}

void TfastOffsetFrm::WriteCertificate(const TCertificateInput &input, QStringList &said)
{
    if (Certificates.Folder.isEmpty())
        return;
    const int lang = LangCode();
    const QString folder = QDir(Certificates.Folder).absolutePath();
    QDir().mkpath(folder);
    const QDateTime at = QDateTime::fromString(input.AtUtc, Qt::ISODate);
    const QString name = CertificateFileName(input.Serial, at);
    QString path = QDir(folder).filePath(name);
    // Two writes in one second get names of their own; an existing file is never replaced.
    for (int n = 2; PathExists(path) && n < 100; ++n)
        path = QDir(folder).filePath(name.chopped(4) + QStringLiteral("-%1.pdf").arg(n));
    const TCertificatePage page = CertificatePage(input, lang);
    QString error, sha256;
    if (!WriteCertificatePdf(path, page, lang, &error, &sha256)) {
        said << Text(TCalibText::CertNotWritten, lang).arg(QDir::toNativeSeparators(path), error);
        return;
    }
    FLastCertificate = path;
    StatusPanel->setText(Text(TCalibText::CertWrittenTo, lang).arg(QDir::toNativeSeparators(path)));
    if (!Certificates.Record)
        return;
    // Kept even when the entry cannot be recorded: the offsets were written, and the page is
    // the only record of what the logger held before.
    QString why;
    const QJsonObject details = CertificateAuditDetails(input, QFileInfo(path).fileName(), sha256);
    if (!Certificates.Record(input.Serial, details, &why))
        said << Text(TCalibText::CertNotRecorded, lang).arg(QDir::toNativeSeparators(path), why);
}

void TfastOffsetFrm::Button1Click()
{
    if (FLink)
        FLink->DoReadCurrent();
}

void TfastOffsetFrm::FillFactoryOffsets(const TInterrupt &info)
{
    ShowFactoryOffsets(TChannelOffsets{info.FactTOffset, info.FactHOffset, info.FactPOffset});
}

void TfastOffsetFrm::ShowFactoryOffsets(const std::optional<TChannelOffsets> &offsets)
{
    // Unknown offsets are shown as nothing, never as the last ones read.
    QLineEdit *edits[] = {_edtTOffset, _edtHOffset, _edtPOffset};
    for (int c = 0; c < 3; ++c)
        edits[c]->setText(offsets ? FormatOneDecimal((*offsets)[c]) : QString());
}
