// The device setup dialog: two pages (settings and offsets), language captions, input rules,
// focus hints, and the handlers that validate and hand the requests to the link.
#include "uDeviceSetup.h"

#include "mydialogs.h"
#include "uAccessible.h"
#include "uDM.h"
#include "uDataRules.h"
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uSetupRules.h"
#include "uTextTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

// Builds a named line edit. A validator is attached only when a pattern is given, and a length
// limit only when maxLength is positive, so the defaults leave the field unrestricted. The
// validator is parented to the edit and goes away with it.
QLineEdit *NewEdit(QWidget *parent, const char *name, const QString &allowed = QString(), int maxLength = -1)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (!allowed.isEmpty())
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(allowed), e));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// Builds a named label; without a text argument it starts empty until captions or language texts
// fill it.
QLabel *NewLabel(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// Every toolbar button starts flat, with a 32-pixel icon and its text under it; callers such as
// the offset reset button change style and icon size afterwards.
QToolButton *NewButton(QWidget *parent, const char *name, const QIcon &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true); // flat
    b->setIcon(icon);
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return b;
}

// Without DMFrm the button gets an empty icon instead of failing. A name takes precedence and the
// index is then ignored: Picture(0, "reset-offset") asks for the named image, while Picture(18)
// asks by index.
QIcon Picture(int index, const char *name = nullptr)
{
    if (!DMFrm)
        return QIcon();
    return name ? DMFrm->NamedImage(QLatin1String(name)) : DMFrm->Image(index);
}

// One row of a group: label, field and an optional unit label.
void AddRow(QGridLayout *grid, QLabel *label, QWidget *field, QLabel *unit = nullptr)
{
    // Each call appends below the rows already in the grid, so the order of AddRow calls is the
    // top-to-bottom order on screen.
    const int row = grid->rowCount();
    label->setBuddy(field); // names the field for screen readers
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    if (unit)
        grid->addWidget(unit, row, 2);
}

// The widgets of one offset group: temperature, humidity and pressure rows and a reset button.
struct TOffsetGroup
{
    QGroupBox *Group = nullptr;
    QLabel *Labels[3] = {};
    QLineEdit *Edits[3] = {};
    QLabel *Units[3] = {};
    QToolButton *Reset = nullptr;
};

// The user and the manufacturer offset groups are built alike; only their names differ (the
// manufacturer's carry a leading "_" and other unit label names).
TOffsetGroup NewOffsetGroup(QWidget *page, const QString &prefix, const QString &title,
                            const std::array<const char *, 3> &unitNames, const QString &allowed)
{
    // These base names get the group's prefix, so the manufacturer group's edits are named
    // "_edtTOffset", "_edtHOffset" and "_edtPOffset" while the user group's keep the bare names.
    static const char *const labelNames[3] = {"lblCH1OffSet", "lblCh2Offset", "lblCH3OffSet"};
    static const char *const editNames[3] = {"edtTOffset", "edtHOffset", "edtPOffset"};
    const QString units[3] = {QStringLiteral("℃"), QStringLiteral("%RH"), QStringLiteral("hPa")};
    TOffsetGroup g;
    g.Group = new QGroupBox(title, page);
    g.Group->setObjectName(prefix + QStringLiteral("grpCH2OffSet"));
    auto *grid = new QGridLayout(g.Group);
    for (int i = 0; i < 3; ++i) {
        // The qPrintable buffer lives until the statement ends, which is long enough because
        // setObjectName copies the name.
        g.Labels[i] = NewLabel(g.Group, qPrintable(prefix + QLatin1String(labelNames[i])));
        g.Edits[i] = NewEdit(g.Group, qPrintable(prefix + QLatin1String(editNames[i])), allowed);
        // Unit labels take the caller's names unprefixed, which is why each group passes its own
        // three names.
        g.Units[i] = NewLabel(g.Group, unitNames[i], units[i]);
        AddRow(grid, g.Labels[i], g.Edits[i], g.Units[i]);
    }
    // The reset button's icon is looked up by name; its text is a placeholder until ApplyCaptions
    // replaces it for a language with its own texts.
    g.Reset = NewButton(g.Group, qPrintable(prefix + QStringLiteral("btnresetOffSet")), Picture(0, "reset-offset"));
    g.Reset->setText(QStringLiteral("reset OffSet"));
    g.Reset->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    g.Reset->setIconSize(QSize(16, 16));
    // The reset button sits in the field column on a new row below the three value rows.
    grid->addWidget(g.Reset, grid->rowCount(), 1);
    // An empty stretching row below everything keeps the rows packed at the top when the group
    // grows taller.
    grid->setRowStretch(grid->rowCount(), 1);
    return g;
}

// The tooltip repeats the caption, so a caption that does not fit can still be read.
void SetButtonText(QToolButton *button, const QString &text)
{
    button->setText(text);
    button->setToolTip(text);
}

void SetText(QWidget *w, const QString &text)
{
    // The text goes to whatever the widget shows: a label's text, a group's title, or a button's
    // text and tooltip. Widgets of any other type are left untouched.
    if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else if (auto *b = qobject_cast<QToolButton *>(w))
        SetButtonText(b, text);
}

// What a field holds, to tell whether it changed.
QString FieldState(const QWidget *w)
{
    // Examples: an edit holding "12" gives "12", a combo on its second entry gives "1", and a
    // checked box gives "1". Any other widget type gives an empty string, so it never counts as
    // changed.
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (const auto *c = qobject_cast<const QComboBox *>(w))
        return QString::number(c->currentIndex());
    if (const auto *b = qobject_cast<const QCheckBox *>(w))
        return b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

} // namespace

// A null link is allowed. The dialog then builds and shows, but the buttons send nothing and
// reject closes without asking, because LoggerConnected is false.
TDeviceSetupFrm::TDeviceSetupFrm(TKV615Link *link, const TLanguage &language, bool service, QWidget *parent)
    : QDialog(parent), FLink(link), FLanguage(language), FService(service)
{
    setObjectName(QStringLiteral("DeviceSetupFrm"));
    setWindowTitle(QStringLiteral("DeviceSetupFrm"));
    // The window keeps only a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The tab control takes all the stretch, so the status bar stays one line high at the bottom.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(PageControl1, 1);
    stat1 = new QStatusBar(this);
    stat1->setObjectName(QStringLiteral("stat1"));
    stat1->setSizeGripEnabled(false);
    // This panel is the dialog's single message line, shared by focus hints and by
    // refused-character messages.
    stat1Panel = new QLabel(stat1);
    stat1Panel->setObjectName(QStringLiteral("stat1Panel"));
    stat1->addWidget(stat1Panel, 1);
    root->addWidget(stat1);

    // The settings page must be built first: ApplyCaptions renames tab 0 as the settings page and
    // tab 1 as the offsets page.
    BuildSettingsPage();
    BuildOffsetsPage();
    // Default size of the dialog.
    resize(792, 463);

    // A refused character is said in the status panel with the field's rule, never dropped
    // silently ("-2.5" in a whole-number field would otherwise read "-25").
    const std::pair<QLineEdit *, TFieldRule> rules[] = {
        {edtUserName, TFieldRule::Name},          {edtLogInterval, TFieldRule::Interval},
        {edtDelayTimer, TFieldRule::WholeNumber}, {edtCH1High, TFieldRule::TempLimit},
        {edtCH1Low, TFieldRule::TempLimit},       {edtCH2High, TFieldRule::HumiLimit},
        {edtCH2Low, TFieldRule::HumiLimit},       {edtTOffset, TFieldRule::Offset},
        {edtHOffset, TFieldRule::Offset},         {edtPOffset, TFieldRule::Offset},
        {_edtTOffset, TFieldRule::Offset},        {_edtHOffset, TFieldRule::Offset},
        {_edtPOffset, TFieldRule::Offset}};
    // This must come after both pages are built, since the table points at their edits. The
    // init-capture copies the structured binding, which a lambda cannot capture by name in C++17.
    for (const auto &[edit, rule] : rules) {
        connect(edit, &QLineEdit::inputRejected, this,
                [this, rule = rule] { stat1Panel->setText(FieldRuleText(rule, LangCode())); });
    }

    // FormCreate: every single-line edit empty, the first page active.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        e->clear();
    // The edits were just cleared, so the baselines recorded next are empty texts, combo index 0
    // and an unchecked box. A dialog never filled from the logger therefore reports changes only
    // for what the user types.
    PageControl1->setCurrentIndex(0);
    Remember(SettingsFields());
    Remember({edtTOffset, edtHOffset, edtPOffset, _edtTOffset, _edtHOffset, _edtPOffset});

    // The setup session is switched on here and off in the destructor, so the two always pair for
    // one dialog.
    if (FLink) {
        FLink->SetSetupSession(true);
        // Device answers arrive only through these signals; the Read buttons just send requests,
        // and the fields fill when InfoRead or CurrentRead comes back.
        connect(FLink, &TKV615Link::InfoRead, this, &TDeviceSetupFrm::FillSetupDialog);
        connect(FLink, &TKV615Link::CurrentRead, this, &TDeviceSetupFrm::FillSetupCurrent);
        // The logger was let go after a restore: nothing is left to write or to show.
        connect(FLink, &TKV615Link::ReleasedAfterRestore, this, &TDeviceSetupFrm::CloseWithoutAsking);
    }
}

TDeviceSetupFrm::~TDeviceSetupFrm()
{
    // Answers of the dialog's requests that come after it are dropped.
    if (FLink)
        FLink->SetSetupSession(false);
}

// False without a link, so every caller can use it as the single check before talking to the
// logger.
bool TDeviceSetupFrm::LoggerConnected() const
{
    return FLink && FLink->DevConnected();
}

void TDeviceSetupFrm::BuildSettingsPage()
{
    // The settings page is added as tab 0.
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("DevInfo"));
    auto *page = new QVBoxLayout(TabSheet1);

    pnl1 = new QWidget(TabSheet1);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    auto *bar = new QHBoxLayout(pnl1);
    bar->setContentsMargins(0, 0, 0, 0);
    // Read and write use indexed images; restore and time sync use named ones.
    btnRead = NewButton(pnl1, "btnRead", Picture(18));
    btnWriteInfo = NewButton(pnl1, "btnWriteInfo", Picture(17));
    btnRest = NewButton(pnl1, "btnRest", Picture(0, "restore-factory"));
    btnWriteTime = NewButton(pnl1, "btnWriteTime", Picture(0, "sync-time"));
    btnFactoryReSet = NewButton(pnl1, "btnFactoryReSet", Picture(4));
    // The factory-reset button starts with a fixed Chinese caption. ApplyCaptions replaces it only
    // for a language with its own texts.
    SetButtonText(btnFactoryReSet, QStringLiteral("生产出厂设置"));
    for (QToolButton *b : {btnRead, btnWriteInfo, btnRest, btnWriteTime, btnFactoryReSet})
        bar->addWidget(b);
    bar->addStretch(1);
    page->addWidget(pnl1);

    auto *groups = new QHBoxLayout;
    page->addLayout(groups, 1);

    grp1 = new QGroupBox(QStringLiteral("Configuration"), TabSheet1);
    grp1->setObjectName(QStringLiteral("grp1"));
    auto *g1 = new QGridLayout(grp1);
    lblUserName = NewLabel(grp1, "lblUserName");
    // The device name takes at most 10 characters, and the validator limits which characters can
    // be typed.
    edtUserName = NewEdit(grp1, "edtUserName", FieldRulePattern(TFieldRule::Name), 10);
    AddRow(g1, lblUserName, edtUserName);
    lblProductType = NewLabel(grp1, "lblProductType");
    // Product type is shown in a disabled multi-line box of fixed height with a permanent scroll
    // bar, so long type texts scroll instead of resizing the group.
    edtProductType = new QPlainTextEdit(grp1);
    edtProductType->setObjectName(QStringLiteral("edtProductType"));
    edtProductType->setEnabled(false);
    edtProductType->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtProductType->setFixedHeight(48);
    AddRow(g1, lblProductType, edtProductType);
    lblProductModel = NewLabel(grp1, "lblProductModel");
    edtProductModel = NewEdit(grp1, "edtProductModel");
    edtProductModel->setEnabled(false);
    AddRow(g1, lblProductModel, edtProductModel);
    lblLogInterval = NewLabel(grp1, "lblLogInterval");
    // The log interval takes at most 8 characters and shares the "(s)" unit with the delay timer
    // below.
    edtLogInterval = NewEdit(grp1, "edtLogInterval", FieldRulePattern(TFieldRule::Interval), 8);
    lbl1 = NewLabel(grp1, "lbl1", QStringLiteral("(s)"));
    AddRow(g1, lblLogInterval, edtLogInterval, lbl1);
    lblLogCount = NewLabel(grp1, "lblLogCount");
    edtLogCount = NewEdit(grp1, "edtLogCount");
    edtLogCount->setEnabled(false);
    AddRow(g1, lblLogCount, edtLogCount);
    lblFlashTime = NewLabel(grp1, "lblFlashTime");
    // Flash time is shown as a 0..100 bar; FillSetupDialog clamps the logger's value into this
    // range.
    processFlashTime = new QProgressBar(grp1);
    processFlashTime->setObjectName(QStringLiteral("processFlashTime"));
    processFlashTime->setRange(0, 100);
    processFlashTime->setValue(0);
    // Strong focus lets the bar take focus, so its entry in the focus hints (a null hint) clears
    // the status panel when it is tabbed to.
    processFlashTime->setFocusPolicy(Qt::StrongFocus);
    AddRow(g1, lblFlashTime, processFlashTime);
    lblCurDateTime = NewLabel(grp1, "lblCurDateTime");
    edtCurDateTime = NewEdit(grp1, "edtCurDateTime");
    edtCurDateTime->setEnabled(false);
    AddRow(g1, lblCurDateTime, edtCurDateTime);
    g1->setRowStretch(g1->rowCount(), 1);
    groups->addWidget(grp1, 1);

    auto *right = new QVBoxLayout;
    groups->addLayout(right, 1);

    grp2 = new QGroupBox(QStringLiteral("StartModel"), TabSheet1);
    grp2->setObjectName(QStringLiteral("grp2"));
    auto *g2 = new QGridLayout(grp2);
    lblStartModel = NewLabel(grp2, "lblStartModel");
    cbbStartModel = new QComboBox(grp2);
    cbbStartModel->setObjectName(QStringLiteral("cbbStartModel"));
    cbbStartModel->setEditable(false); // the entry is picked from the list, never typed
    // The entry's index is what is written as the start mode: 0 for no delay, 1 for delay.
    // ApplyCaptions renames both entries by index.
    cbbStartModel->addItems({QStringLiteral("No Delay"), QStringLiteral("Delay")});
    AddRow(g2, lblStartModel, cbbStartModel);
    lblDelayTimer = NewLabel(grp2, "lblDelayTimer");
    // The delay field has a validator but no length limit.
    edtDelayTimer = NewEdit(grp2, "edtDelayTimer", FieldRulePattern(TFieldRule::WholeNumber));
    lbl2 = NewLabel(grp2, "lbl2", QStringLiteral("(s)"));
    AddRow(g2, lblDelayTimer, edtDelayTimer, lbl2);
    lblRecModel = NewLabel(grp2, "lblRecModel");
    chk_RecModel = new QCheckBox(grp2);
    chk_RecModel->setObjectName(QStringLiteral("chk_RecModel"));
    AddRow(g2, lblRecModel, chk_RecModel);
    right->addWidget(grp2);

    grp3 = new QGroupBox(QStringLiteral("Alarming ThresHold"), TabSheet1);
    grp3->setObjectName(QStringLiteral("grp3"));
    auto *g3 = new QGridLayout(grp3);
    const QString celsius = QStringLiteral("℃");
    const QString rh = QStringLiteral("%RH");
    lblCH1High = NewLabel(grp3, "lblCH1High");
    edtCH1High = NewEdit(grp3, "edtCH1High", FieldRulePattern(TFieldRule::TempLimit));
    lbl3 = NewLabel(grp3, "lbl3", celsius);
    AddRow(g3, lblCH1High, edtCH1High, lbl3);
    lblCH1Low = NewLabel(grp3, "lblCH1Low");
    edtCH1Low = NewEdit(grp3, "edtCH1Low", FieldRulePattern(TFieldRule::TempLimit));
    lbl4 = NewLabel(grp3, "lbl4", celsius);
    AddRow(g3, lblCH1Low, edtCH1Low, lbl4);
    lblCH2High = NewLabel(grp3, "lblCH2High");
    edtCH2High = NewEdit(grp3, "edtCH2High", FieldRulePattern(TFieldRule::HumiLimit));
    lbl5 = NewLabel(grp3, "lbl5", rh);
    AddRow(g3, lblCH2High, edtCH2High, lbl5);
    lblCH2Low = NewLabel(grp3, "lblCH2Low");
    edtCH2Low = NewEdit(grp3, "edtCH2Low", FieldRulePattern(TFieldRule::HumiLimit));
    lbl6 = NewLabel(grp3, "lbl6", rh);
    AddRow(g3, lblCH2Low, edtCH2Low, lbl6);
    right->addWidget(grp3);
    right->addStretch(1);

    connect(btnRead, &QToolButton::clicked, this, &TDeviceSetupFrm::btnReadClick);
    connect(btnWriteInfo, &QToolButton::clicked, this, &TDeviceSetupFrm::btnWriteInfoClick);
    connect(btnRest, &QToolButton::clicked, this, &TDeviceSetupFrm::btnRestClick);
    connect(btnWriteTime, &QToolButton::clicked, this, &TDeviceSetupFrm::btnWriteTimeClick);
    connect(btnFactoryReSet, &QToolButton::clicked, this, &TDeviceSetupFrm::btnFactoryReSetClick);

    // Each watched field shows its language hint in the status panel on focus. A null hint, as for
    // the combo and the progress bar, clears the panel instead of leaving a stale hint.
    WatchFocus(edtUserName, &TLangIniObj::DeviceNameHint);
    WatchFocus(edtLogInterval, &TLangIniObj::logIntervalHint);
    WatchFocus(edtDelayTimer, &TLangIniObj::delayHint);
    WatchFocus(edtCH1High, &TLangIniObj::tempRang);
    WatchFocus(edtCH1Low, &TLangIniObj::tempRang);
    WatchFocus(edtCH2High, &TLangIniObj::humiRang);
    WatchFocus(edtCH2Low, &TLangIniObj::humiRang);
    WatchFocus(cbbStartModel, nullptr);
    WatchFocus(processFlashTime, nullptr);
}

void TDeviceSetupFrm::BuildOffsetsPage()
{
    // The offsets page is added as tab 1.
    TabSheet3 = new QWidget(PageControl1);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("OffSet"));
    auto *page = new QVBoxLayout(TabSheet3);

    Panel3 = new QWidget(TabSheet3);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *bar = new QHBoxLayout(Panel3);
    bar->setContentsMargins(0, 0, 0, 0);
    btnReadOffSet = NewButton(Panel3, "btnReadOffSet", Picture(18));
    btnWriteoffset = NewButton(Panel3, "btnWriteoffset", Picture(17));
    bar->addWidget(btnReadOffSet);
    bar->addWidget(btnWriteoffset);
    bar->addStretch(1);
    page->addWidget(Panel3);

    auto *groups = new QHBoxLayout;
    page->addLayout(groups, 1);
    const QString celsius = QStringLiteral("℃");
    const QString rh = QStringLiteral("%RH");
    const QString hpa = QStringLiteral("hPa");
    // Both offset groups share one input pattern.
    const QString offsetChars = FieldRulePattern(TFieldRule::Offset);

    grp4 = new QGroupBox(QStringLiteral("Current Data"), TabSheet3);
    grp4->setObjectName(QStringLiteral("grp4"));
    auto *g4 = new QGridLayout(grp4);
    lblCurT = NewLabel(grp4, "lblCurT");
    // The current readings get no validator; they are made read-only below and are filled only by
    // FillSetupCurrent.
    edtCurT = NewEdit(grp4, "edtCurT");
    Label4 = NewLabel(grp4, "Label4", celsius);
    AddRow(g4, lblCurT, edtCurT, Label4);
    lblCurH = NewLabel(grp4, "lblCurH");
    edtCurH = NewEdit(grp4, "edtCurH");
    Label6 = NewLabel(grp4, "Label6", rh);
    AddRow(g4, lblCurH, edtCurH, Label6);
    lblCurP = NewLabel(grp4, "lblCurP");
    edtCurP = NewEdit(grp4, "edtCurP");
    Label5 = NewLabel(grp4, "Label5", hpa);
    AddRow(g4, lblCurP, edtCurP, Label5);
    for (QLineEdit *e : {edtCurT, edtCurH, edtCurP})
        e->setReadOnly(true);
    g4->setRowStretch(g4->rowCount(), 1);
    groups->addWidget(grp4, 1);

    // The user group uses the bare object names.
    const TOffsetGroup user = NewOffsetGroup(TabSheet3, QString(), QStringLiteral("User Off Set"),
                                             {"Label7", "Label8", "Label9"}, offsetChars);
    grpCH2OffSet = user.Group;
    lblCH1OffSet = user.Labels[0];
    lblCh2Offset = user.Labels[1];
    lblCH3OffSet = user.Labels[2];
    edtTOffset = user.Edits[0];
    edtHOffset = user.Edits[1];
    edtPOffset = user.Edits[2];
    Label7 = user.Units[0];
    Label8 = user.Units[1];
    Label9 = user.Units[2];
    btnresetOffSet = user.Reset;
    groups->addWidget(grpCH2OffSet, 1);

    // The manufacturer group uses the "_" prefix; it is shown only in service mode, as set in
    // showEvent.
    const TOffsetGroup factory = NewOffsetGroup(TabSheet3, QStringLiteral("_"), QStringLiteral("Manufacturer Off Set"),
                                                {"Label15", "Label16", "Label17"}, offsetChars);
    _grpCH2OffSet = factory.Group;
    _lblCH1OffSet = factory.Labels[0];
    _lblCh2Offset = factory.Labels[1];
    _lblCH3OffSet = factory.Labels[2];
    _edtTOffset = factory.Edits[0];
    _edtHOffset = factory.Edits[1];
    _edtPOffset = factory.Edits[2];
    Label15 = factory.Units[0];
    Label16 = factory.Units[1];
    Label17 = factory.Units[2];
    _btnresetOffSet = factory.Reset;
    groups->addWidget(_grpCH2OffSet, 1);

    connect(btnReadOffSet, &QToolButton::clicked, this, &TDeviceSetupFrm::btnReadOffSetClick);
    connect(btnWriteoffset, &QToolButton::clicked, this, &TDeviceSetupFrm::btnWriteoffsetClick);
    connect(btnresetOffSet, &QToolButton::clicked, this, &TDeviceSetupFrm::btnresetOffSetClick);
    connect(_btnresetOffSet, &QToolButton::clicked, this, &TDeviceSetupFrm::_btnresetOffSetClick);

    // Only the temperature offset edits carry a hint. The humidity and pressure offset edits are
    // not in the hint table, so focusing them leaves the panel as it was.
    WatchFocus(edtTOffset, &TLangIniObj::offSetHint);
    WatchFocus(_edtTOffset, &TLangIniObj::offSetHint);
    WatchFocus(edtCurT, nullptr);
    WatchFocus(edtCurH, nullptr);
    WatchFocus(edtCurP, nullptr);
}

void TDeviceSetupFrm::WatchFocus(QWidget *field, QString TLangIniObj::*hint)
{
    // Watching the same field again replaces its hint in the map.
    FHints.insert(field, hint);
    field->installEventFilter(this);
}

bool TDeviceSetupFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Only gaining focus matters. A watched field with a null hint clears the panel; otherwise the
    // string member the pointer names is read from the current language texts.
    if (event->type() == QEvent::FocusIn) {
        const auto it = FHints.constFind(watched);
        if (it != FHints.constEnd())
            stat1Panel->setText(*it ? FLanguage.Texts().*(*it) : QString());
    }
    // The event is always handed on to the base class, so focus still moves normally.
    return QDialog::eventFilter(watched, event);
}

namespace {

enum class TSetupText
{
    DialogCaption,
    // Keep the leading blank on these texts.
    TypeT, // the product types; each begins with a blank
    TypeTH,
    TypeTHP,
    Configuration, // group boxes, buttons, choices and pages
    StartMode,
    Alarm,
    CurrentData,
    UserOffset,
    FactoryOffset,
    ResetOffsets,
    FactoryReset,
    NoDelay,
    Delay,
    SettingsPage,
    OffsetsPage,
    Unwritten,
    Write,
};

// The setup dialog's texts written in code. Its caption stays empty in a language the program has
// no table for.
QString SetupText(TSetupText id, int langCode)
{
    using T = TSetupText;
    // Each row holds an id followed by its texts, and PickText chooses among them by langCode.
    // Only the caption row carries an extra empty entry.
    static const TTextRow<TSetupText> rows[] = {
        {T::DialogCaption, "设备设置：", "裝置設定：", "Device Setup: ", ""},
        {T::TypeT, " 温度记录仪", " 溫度記錄器", " Temperature Datalogger"},
        {T::TypeTH, " 温湿度记录仪", " 溫濕度記錄器", " Hygro-Thermometer Datalogger"},
        {T::TypeTHP, " 温湿度气压记录仪", " 溫濕度氣壓記錄器", " Humidity/Temperature/Pressure Datalogger"},
        {T::Configuration, "配置信息", "設定資訊", "Configuration"},
        {T::StartMode, "启动模式", "啟動模式", "Start Mode"},
        {T::Alarm, "报警值", "警報值", "Alarm Threshold"},
        {T::CurrentData, "当前数据", "目前資料", "Current Data"},
        {T::UserOffset, "偏移量设置", "偏移量設定", "User Offset"},
        {T::FactoryOffset, "出厂偏移设置", "原廠偏移設定", "Factory Offset"},
        {T::ResetOffsets, "恢复默认", "恢復預設", "Reset Offsets"},
        {T::FactoryReset, "厂商出厂设置", "廠商原廠設定", "Factory Reset"},
        {T::NoDelay, "无延时", "無延遲", "No Delay"},
        {T::Delay, "延时", "延遲", "Delay"},
        {T::SettingsPage, "设备参数", "裝置參數", "Logger Settings"},
        {T::OffsetsPage, "偏移设置", "偏移設定", "Offsets"},
        {T::Unwritten, "有更改尚未写入记录仪。\n关闭前写入吗？", "有變更尚未寫入記錄器。\n關閉前寫入嗎？",
         "Some changes have not been written to the logger.\nWrite them before closing?"},
        {T::Write, "写入", "寫入", "Write"},
    };
    return PickText(rows, id, langCode);
}

} // namespace

QString TDeviceSetupFrm::DialogCaption(int langCode)
{
    return SetupText(TSetupText::DialogCaption, langCode);
}

// devType 0, 1 and 2 select the T, TH and THP texts; for example devType 1 gives the
// hygro-thermometer text. Any other value gives an empty string, which FillSetupDialog reads as an
// unknown type.
QString TDeviceSetupFrm::ProductTypeText(int langCode, int devType)
{
    if (devType < 0 || devType > 2)
        return QString();
    static const TSetupText types[] = {TSetupText::TypeT, TSetupText::TypeTH, TSetupText::TypeTHP};
    return SetupText(types[devType], langCode);
}

void TDeviceSetupFrm::ApplyCaptions(int langCode)
{
    // Other language codes keep the designed captions set when the dialog was built.
    if (!HasOwnTexts(langCode))
        return;
    using T = TSetupText;
    // Both reset buttons share one caption. SetText sets the buttons' tooltips as well as their
    // texts.
    const std::pair<QWidget *, TSetupText> rows[] = {
        {grp1, T::Configuration},
        {grp2, T::StartMode},
        {grp3, T::Alarm},
        {grp4, T::CurrentData},
        {grpCH2OffSet, T::UserOffset},
        {_grpCH2OffSet, T::FactoryOffset},
        {btnresetOffSet, T::ResetOffsets},
        {_btnresetOffSet, T::ResetOffsets},
        {btnFactoryReSet, T::FactoryReset},
    };
    for (const auto &[control, id] : rows)
        SetText(control, SetupText(id, langCode));
    // Entry indexes match the order the items were added: 0 is no delay, 1 is delay.
    cbbStartModel->setItemText(0, SetupText(T::NoDelay, langCode));
    cbbStartModel->setItemText(1, SetupText(T::Delay, langCode));
    // Tab indexes follow the build order in the constructor.
    PageControl1->setTabText(0, SetupText(T::SettingsPage, langCode));
    PageControl1->setTabText(1, SetupText(T::OffsetsPage, langCode));
    // The pages as a whole are named after the dialog.
    PageControl1->setAccessibleName(
        DialogCaption(langCode).remove(QLatin1Char(':')).remove(QChar(0xFF1A)).trimmed()); // "：" too
}

void TDeviceSetupFrm::ApplyLanguageTexts()
{
    // Without a language table every label keeps its built text, which for most labels is empty.
    if (!FLanguage.Table)
        return;
    const TLangIniObj &l = *FLanguage.Table;
    // One text each serves both Read buttons and both Write buttons, on the two pages.
    SetButtonText(btnRead, l.btnRead);
    SetButtonText(btnReadOffSet, l.btnRead);
    SetButtonText(btnWriteInfo, l.bthWrite);
    SetButtonText(btnWriteoffset, l.bthWrite);
    SetButtonText(btnWriteTime, l.btnTime);
    SetButtonText(btnRest, l.btnDefault);
    lblUserName->setText(l.lblUserName);
    lblProductType->setText(l.lblproductType);
    lblProductModel->setText(l.lblproductModel);
    lblLogInterval->setText(l.lblLogInterval);
    lblLogCount->setText(l.lblLogCount);
    lblFlashTime->setText(l.lblFlashTime);
    lblStartModel->setText(l.lblStartModel);
    lblDelayTimer->setText(l.lblDelayTime);
    lblRecModel->setText(l.lblRecModel);
    // The user and manufacturer groups share their row labels' texts.
    for (QLabel *lbl : {lblCH1OffSet, _lblCH1OffSet})
        lbl->setText(l.lblCH1offset);
    for (QLabel *lbl : {lblCh2Offset, _lblCh2Offset})
        lbl->setText(l.lblCH2offset);
    for (QLabel *lbl : {lblCH3OffSet, _lblCH3OffSet})
        lbl->setText(l.lblCH3offset);
    lblCH1High->setText(l.lblCH1high);
    lblCH1Low->setText(l.lblCH1low);
    lblCH2High->setText(l.lblCH2High);
    lblCH2Low->setText(l.lblCH2low);
    lblCurDateTime->setText(l.lblCurDateStr);
    lblCurT->setText(l.lblCurT);
    lblCurH->setText(l.lblCurH);
    lblCurP->setText(l.lblCurP);
    // This runs last, after every label has its final text.
    NameFieldsAfterLabels(this);
}

void TDeviceSetupFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar gets a spontaneous show event; only a real showing is FormShow.
    if (event->spontaneous())
        return;
    ApplyCaptions(LangCode());
    ApplyLanguageTexts();
    edtProductType->clear();
    // Without a link, kind 2 is assumed and every field stays enabled. Kind 1 enables humidity
    // only, kind 2 humidity and pressure, and any other kind neither.
    const int kind = FLink ? FLink->LoggerKind() : 2;
    const bool humidity = kind == 1 || kind == 2;
    const bool pressure = kind == 2;
    for (QLineEdit *e : {edtCH2High, edtCH2Low, edtHOffset, _edtHOffset})
        e->setEnabled(humidity);
    for (QLineEdit *e : {edtPOffset, _edtPOffset})
        e->setEnabled(pressure);
    // The manufacturer offsets and the factory-reset chain are reachable only in service mode.
    _grpCH2OffSet->setVisible(FService);
    btnFactoryReSet->setVisible(FService);
    // Each real showing asks the logger for its settings again; the fields fill when InfoRead
    // arrives.
    btnReadClick();
}

// ---------------------------------------------------------------- answers

void TDeviceSetupFrm::FillSetupDialog(const TInterrupt &info)
{
    // The whole settings page is overwritten by the logger's answer, including anything typed but
    // not written.
    edtUserName->setText(info.UserName);
    edtProductType->clear();
    const QString type = ProductTypeText(LangCode(), info.DevType);
    // The model text is set only for a known device type; the type box stays cleared otherwise.
    if (!type.isEmpty()) {
        edtProductModel->setText(QStringLiteral("R7052"));
        edtProductType->setPlainText(type);
    }
    edtLogInterval->setText(QString::number(info.LogInterval));
    // The count reads used/capacity with a percentage when it is not zero. For example, 500 of
    // 16000 gives 500*100/16000 = 3 and shows "500/16000  3%", while 100 of 16000 gives 0 and
    // shows only "100/16000". A zero capacity skips the division.
    QString count = QStringLiteral("%1/%2").arg(info.LogCount).arg(info.LogCapacity);
    if (info.LogCapacity > 0) {
        // 64 bits: a count near the 32-bit limit times 100 must not wrap.
        const qint64 percent = qint64(info.LogCount) * 100 / info.LogCapacity;
        if (percent != 0)
            count += QStringLiteral("  %1%").arg(percent);
    }
    edtLogCount->setText(count);
    // Out-of-range flash times are clamped rather than rejected: 130 shows as 100, and a negative
    // value shows as 0.
    processFlashTime->setValue(qBound(processFlashTime->minimum(), int(info.FlashTime), processFlashTime->maximum()));
    // The start mode index goes to the combo as sent; WriteSettings treats a combo with no current
    // entry as index 0.
    cbbStartModel->setCurrentIndex(info.StartModel);
    edtDelayTimer->setText(QString::number(info.DelayTimer));
    chk_RecModel->setChecked(info.RecModel != 0);
    edtCH1High->setText(QString::number(info.CH1High));
    edtCH1Low->setText(QString::number(info.CH1Low));
    edtCH2High->setText(QString::number(info.CH2High));
    edtCH2Low->setText(QString::number(info.CH2Low));
    edtCurDateTime->setText(info.CurDateTime);
    // What the logger reported becomes the baseline, so closing right after a read does not ask
    // about unwritten changes.
    Remember(SettingsFields());
}

void TDeviceSetupFrm::FillSetupCurrent(const TInterrupt &info)
{
    // A channel the logger does not measure has no reading: its field stays empty, not "0.0".
    const TMeasuredChannels measured = MeasuredChannels(info.DevType);
    edtCurT->setText(FormatOneDecimal(info.CurT));
    edtCurH->setText(measured.Humidity ? FormatOneDecimal(info.CurH) : QString());
    edtCurP->setText(measured.Pressure ? FormatOneDecimal(info.CurP) : QString());
    // All six offsets are shown whatever the device type.
    edtTOffset->setText(FormatOneDecimal(info.TOffset));
    edtHOffset->setText(FormatOneDecimal(info.HOffset));
    edtPOffset->setText(FormatOneDecimal(info.POffset));
    _edtTOffset->setText(FormatOneDecimal(info.FactTOffset));
    _edtHOffset->setText(FormatOneDecimal(info.FactHOffset));
    _edtPOffset->setText(FormatOneDecimal(info.FactPOffset));
    // All six offset fields take the logger's values as their baseline, whichever set OffsetFields
    // checks.
    Remember({edtTOffset, edtHOffset, edtPOffset, _edtTOffset, _edtHOffset, _edtPOffset});
}

// ---------------------------------------------------------------- handlers

void TDeviceSetupFrm::btnReadClick()
{
    if (FLink)
        FLink->DoReadInfo();
}

void TDeviceSetupFrm::btnWriteInfoClick()
{
    WriteSettings();
}

// Validation runs before the link check, so invalid input is reported even without a logger. It
// returns true only when the link accepted the request; the write's outcome comes later through
// CommandFinished.
bool TDeviceSetupFrm::WriteSettings()
{
    TSetupFields f;
    f.LogInterval = edtLogInterval->text();
    f.DelayTimer = edtDelayTimer->text();
    f.CH1High = edtCH1High->text();
    f.CH1Low = edtCH1Low->text();
    f.CH2High = edtCH2High->text();
    f.CH2Low = edtCH2Low->text();
    const TSetupCheck check = ValidateSetup(f);
    if (check != TSetupCheck::Ok) {
        ::ShowMessageHint(FLanguage.Table ? SetupCheckText(check, *FLanguage.Table, LangCode()) : SetupCheckKey(check),
                          false);
        return false;
    }
    if (!FLink)
        return false;
    // A combo with no current entry (index -1) is sent as start mode 0.
    const int startModel = cbbStartModel->currentIndex() < 0 ? 0 : cbbStartModel->currentIndex();
    // The name and interval are sent trimmed; the delay and limits go as the validated texts.
    const bool sent =
        FLink->DoWriteSetup(edtUserName->text().trimmed(), edtLogInterval->text().trimmed(), chk_RecModel->isChecked(),
                            startModel, f.DelayTimer, f.CH1High, f.CH1Low, f.CH2High, f.CH2Low);
    if (sent) {
        // Acknowledged, what was sent is what the logger holds.
        FSentSettings.clear();
        for (const QWidget *w : SettingsFields())
            FSentSettings.insert(w, FieldState(w));
        FSentName = edtUserName->text().trimmed();
        // UniqueConnection keeps repeated writes from connecting the handler again, which would
        // run it once per connection for every finished command.
        connect(FLink, &TKV615Link::CommandFinished, this, &TDeviceSetupFrm::OffsetWriteFinished, Qt::UniqueConnection);
    }
    return sent;
}

void TDeviceSetupFrm::btnWriteTimeClick()
{
    if (FLink)
        FLink->DoSyncTime();
}

void TDeviceSetupFrm::btnRestClick()
{
    if (FLink)
        FLink->DoRestoreFactory();
}

void TDeviceSetupFrm::btnFactoryReSetClick()
{
    // The chain's settings step writes what the dialog holds, under the product model's name;
    // the chain ends with the dialog.
    if (FLink)
        FLink->DoFactoryOneKey(this, [this] {
            // The device name is overwritten with the model text before writing. The lambda
            // returns WriteSettings' result, so a refused or unsent write reports false to the
            // chain.
            edtUserName->setText(edtProductModel->text());
            return WriteSettings();
        });
}

void TDeviceSetupFrm::btnReadOffSetClick()
{
    if (FLink)
        FLink->DoReadCurrent();
}

void TDeviceSetupFrm::btnWriteoffsetClick()
{
    WriteOffsets();
}

bool TDeviceSetupFrm::WriteOffsets()
{
    // Unlike WriteSettings, this requires a connected logger and not just a link, and it fails
    // silently without one.
    if (!LoggerConnected())
        return false;
    const bool service = FService;
    // In service mode an access code is asked for each time. Refusing or cancelling ends here with
    // nothing sent.
    if (service && !AskAccessCode(QString(), LangCode()))
        return false;
    // Service mode writes the manufacturer fields and ignores the user ones; otherwise the
    // reverse.
    QLineEdit *t = service ? _edtTOffset : edtTOffset;
    QLineEdit *h = service ? _edtHOffset : edtHOffset;
    QLineEdit *p = service ? _edtPOffset : edtPOffset;
    // The parsed values in check.T, check.RH and check.HPa are what is sent, not the raw field
    // texts.
    const TOffsetCheck check = ValidateOffsets(t->text(), h->text(), p->text());
    if (!check.Ok) {
        ::ShowMessageHint(FLanguage.Texts().offSetValueError, false);
        return false;
    }
    const bool sent = service ? FLink->DoWriteFactoryOffset(check.T, check.RH, check.HPa)
                              : FLink->DoWriteUserOffset(check.T, check.RH, check.HPa);
    if (!sent)
        return false;
    // The fields keep what was typed; what the logger holds once it acknowledged is read back
    // by the link and said with its result.
    connect(FLink, &TKV615Link::CommandFinished, this, &TDeviceSetupFrm::OffsetWriteFinished, Qt::UniqueConnection);
    return true;
}

// This handles the acknowledgement of settings writes as well as offset writes, and always hands
// the result on to the close chain.
void TDeviceSetupFrm::OffsetWriteFinished(int cmdType, bool ok)
{
    if (cmdType == Kv615CmdType::WriteSetup) {
        if (ok) {
            // Only an acknowledged settings write moves the sent snapshot into the baseline.
            for (auto it = FSentSettings.constBegin(); it != FSentSettings.constEnd(); ++it)
                FKnown.insert(it.key(), it.value());
            // The caption names the logger: after a new name is written, the new one.
            const QString caption = DialogCaption(LangCode());
            // The title becomes the caption followed by the name that was sent. In a language with
            // an empty caption the title is left alone.
            if (!caption.isEmpty())
                setWindowTitle(caption + FSentName);
        }
        // The snapshot is dropped on failure too, so the old baseline stays and the fields still
        // count as changed.
        FSentSettings.clear();
    } else if ((cmdType == Kv615CmdType::WriteUserOffset || cmdType == Kv615CmdType::WriteFactoryOffset) && ok) {
        // The baseline takes the offset fields' texts as they are at acknowledgement, only for the
        // set this mode writes.
        Remember(OffsetFields());
    }
    CloseWriteFinished(cmdType, ok);
}

// ---------------------------------------------------------------- closing

QList<QWidget *> TDeviceSetupFrm::SettingsFields() const
{
    // Only the fields WriteSettings sends are tracked. Read-only or disabled fields such as the
    // model, count and clock never make the dialog ask on close.
    return {edtUserName, edtLogInterval, cbbStartModel, edtDelayTimer, chk_RecModel,
            edtCH1High,  edtCH1Low,      edtCH2High,    edtCH2Low};
}

QList<QWidget *> TDeviceSetupFrm::OffsetFields() const
{
    // Only the set WriteOffsets would write is checked, so edits to the other set never prompt.
    if (FService)
        return {_edtTOffset, _edtHOffset, _edtPOffset};
    return {edtTOffset, edtHOffset, edtPOffset};
}

void TDeviceSetupFrm::Remember(const QList<QWidget *> &fields)
{
    // Each field's current state becomes its baseline, replacing any earlier one.
    for (const QWidget *w : fields)
        FKnown.insert(w, FieldState(w));
}

bool TDeviceSetupFrm::Changed(const QList<QWidget *> &fields) const
{
    for (const QWidget *w : fields) {
        // A field never remembered compares against an empty string, so an empty edit, for
        // example, does not count as changed.
        if (FieldState(w) != FKnown.value(w))
            return true;
    }
    return false;
}

bool TDeviceSetupFrm::SettingsChanged() const
{
    return Changed(SettingsFields());
}

bool TDeviceSetupFrm::OffsetsChanged() const
{
    return Changed(OffsetFields());
}

QString TDeviceSetupFrm::UnwrittenQuestion(int langCode)
{
    return SetupText(TSetupText::Unwritten, langCode);
}

QString TDeviceSetupFrm::WriteCaption(int langCode)
{
    return SetupText(TSetupText::Write, langCode);
}

void TDeviceSetupFrm::CloseWithoutAsking()
{
    // QDialog routes close() through reject(); the flag makes reject close at once without
    // checking for changes.
    FCloseQuietly = true;
    close();
}

void TDeviceSetupFrm::reject()
{
    const bool connected = LoggerConnected();
    // Nothing can be written without the logger; a write on its way is waited for.
    if (FCloseQuietly || !connected) {
        QDialog::reject();
        return;
    }
    // While close writes are queued or one is being awaited, further close attempts are ignored.
    if (!FCloseWrites.isEmpty() || FAwaitedForClose >= 0)
        return;
    const bool settings = SettingsChanged(), offsets = OffsetsChanged();
    if (!settings && !offsets) {
        QDialog::reject();
        return;
    }
    switch (::ShowSaveQuestion(UnwrittenQuestion(LangCode()), WriteCaption(LangCode()))) {
    case SaveAnswerDiscard:
        QDialog::reject();
        return;
    case SaveAnswerSave:
        // Settings are queued before offsets, so they are written first.
        if (settings)
            FCloseWrites << CloseWriteSettings;
        if (offsets)
            FCloseWrites << CloseWriteOffsets;
        WriteNextBeforeClose();
        return;
    default:
        return; // Cancel: the dialog stays open with what was typed
    }
}

void TDeviceSetupFrm::WriteNextBeforeClose()
{
    // The previous write is no longer awaited; a new one is set below only if the next request
    // goes out.
    FAwaitedForClose = -1;
    // Once the queue is empty, every queued write has been acknowledged and the dialog closes
    // without asking again.
    if (FCloseWrites.isEmpty()) {
        FCloseQuietly = true;
        close();
        return;
    }
    const TCloseWrite next = FCloseWrites.takeFirst();
    const bool service = FService;
    // In service mode WriteOffsets asks for the access code again here, and cancelling it stops
    // the chain.
    const bool sent = next == CloseWriteSettings ? WriteSettings() : WriteOffsets();
    if (!sent) {
        // Refused (its message was shown) or cancelled: the dialog stays open.
        FCloseWrites.clear();
        return;
    }
    // Only the command type of this write may move the chain on. For offsets it depends on the
    // mode, matching the write WriteOffsets chose.
    FAwaitedForClose = next == CloseWriteSettings ? Kv615CmdType::WriteSetup
                       : service                  ? Kv615CmdType::WriteFactoryOffset
                                                  : Kv615CmdType::WriteUserOffset;
}

void TDeviceSetupFrm::CloseWriteFinished(int cmdType, bool ok)
{
    // Other commands finishing, and any finish while no close write is awaited, are ignored.
    if (FAwaitedForClose < 0 || cmdType != FAwaitedForClose)
        return;
    if (!ok) {
        // The failure was said by the link; the fields stay for another try.
        FAwaitedForClose = -1;
        FCloseWrites.clear();
        return;
    }
    // Example: with settings and offsets changed, the queue is [settings, offsets]. The settings
    // write awaits WriteSetup; when it is acknowledged, WriteOffsets is sent and WriteUserOffset
    // is awaited; its acknowledgement finds the queue empty and closes the dialog.
    WriteNextBeforeClose();
}

void TDeviceSetupFrm::btnresetOffSetClick()
{
    // Only the fields are set to "0"; nothing is written until Write is pressed. If the remembered
    // text was not "0", this counts as a change on close.
    for (QLineEdit *e : {edtTOffset, edtHOffset, edtPOffset})
        e->setText(QStringLiteral("0"));
}

void TDeviceSetupFrm::_btnresetOffSetClick()
{
    // The same for the manufacturer fields; in user mode these are not tracked, so resetting them
    // never prompts on close.
    for (QLineEdit *e : {_edtTOffset, _edtHOffset, _edtPOffset})
        e->setText(QStringLiteral("0"));
}
