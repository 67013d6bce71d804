// The data view frame: tree of data sets, sample table, chart with statistics and cursor readout.
#include "uDataChart.h"

#include "uBusyCursor.h"
#include "uChartPaint.h"
#include "uDM.h"
#include "uExcursionView.h"
#include "uFilter.h"
#include "uLangFormat.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSysFunc.h"
#include "uTextTable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int FileListTag = 0;
constexpr int DataListTag = 1;
constexpr int Pnl1InitialWidth = 310;
constexpr int Pnl1MaxWidth = 500;

const QColor ColourC(255, 0, 0);
const QColor ColourRH(0, 128, 0);
const QColor ColourDP(0, 0, 0);
const QColor ColourHPa(0, 0, 255);
const QColor ColourF(43, 64, 107);
const QColor FrameColour(0, 128, 255);
const QColor ZoomPenColour(128, 0, 0); // maroon, the zoom pen and the cursor line

const QString DegreeC = QStringLiteral("\u00B0C");
const QString DegreeF = QStringLiteral("\u00B0F");

// The pictures of the view: from the data module when it exists, else from the icons folder of
// the program.
QIcon ViewIcon(int index, const QString &fileName)
{
    if (DMFrm) {
        const QIcon icon = index >= 0 ? DMFrm->Image(index) : DMFrm->NamedImage(QFileInfo(fileName).baseName());
        if (!icon.isNull())
            return icon;
    }
    QStringList dirs;
    if (PubShareInfo)
        dirs << PubShareInfo->AppDir + QStringLiteral("icons/");
    dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/icons/");
    for (const QString &dir : dirs) {
        const QString path = dir + fileName;
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return QIcon();
}

QIcon NodeIcon(int normalIndex, const QString &normalFile, int selectedIndex, const QString &selectedFile)
{
    QIcon icon = ViewIcon(normalIndex, normalFile);
    const QIcon selected = ViewIcon(selectedIndex, selectedFile);
    if (!selected.isNull()) {
        for (const QSize &size : selected.availableSizes())
            icon.addPixmap(selected.pixmap(size), QIcon::Selected);
    }
    return icon;
}

struct TViewHints
{
    QString SelAllCaption, SelAllHint, OrgHint, RefreshHint, CloseHint;
    QString CHint, FHint, RhHint, DpHint, PhaHint;
};

enum class TChartText
{
    SelAllCaption,
    SelAllHint,
    OrgHint,
    RefreshHint,
    CloseHint,
    CHint,
    FHint,
    RhHint,
    DpHint,
    PhaHint,
    NotSaved,
    ChartName,
    RootNode,
    CloseQuestion,
    LeftSide, // the axis captions drawn beside the plot
    RightSide,
    LeftAxis,
    RightAxis,
};

// The data view's own texts. In a language the program has no table for, the toolbar keeps the
// form's own texts (labels without a hint) and the axes go without captions.
QString ChartText(TChartText id, int langCode)
{
    using T = TChartText;
    static const TTextRow<TChartText> rows[] = {
        {T::SelAllCaption, "全选", "全選", "Select All", "chkSelAll"},
        {T::SelAllHint, "全选显示所有曲线", "全選顯示所有曲線", "Show all curves", ""},
        {T::OrgHint, "显示原始图像", "顯示原始圖像", "Show the whole chart", "Original Chart Image"},
        {T::RefreshHint, "刷新图像", "重新整理圖表", "Refresh the chart", "Refesh Chart"},
        {T::CloseHint, "关闭窗口", "關閉視窗", "Close the chart window", "Close Chart Form?"},
        {T::CHint, "显示摄氏温度曲线", "顯示攝氏溫度曲線", "Show the \u2103 curve", ""},
        {T::FHint, "显示华氏温度曲线", "顯示華氏溫度曲線", "Show the \u2109 curve", ""},
        {T::RhHint, "显示湿度曲线", "顯示濕度曲線", "Show the %RH curve", ""},
        {T::DpHint, "显示露点曲线", "顯示露點曲線", "Show the dew point curve", ""},
        {T::PhaHint, "显示气压曲线", "顯示氣壓曲線", "Show the hPa curve", ""},
        {T::NotSaved, "未保存", "未儲存", "Not saved"},
        {T::ChartName, "图表", "圖表", "Chart"},
        {T::RootNode, "历史文件", "歷史檔案", "Log Files"},
        // Other codes get the English question rather than an empty one.
        {T::CloseQuestion, "确定要关闭图表窗口吗？", "確定要關閉圖表視窗嗎？", "Close the chart window?"},
        {T::LeftSide, " 左", " 左", "Left", ""},
        {T::RightSide, " 右", " 右", " Right", ""},
        {T::LeftAxis, " 轴", " 軸", "Axis", ""},
        {T::RightAxis, " 轴", " 軸", " Axis", ""},
    };
    return PickText(rows, id, langCode);
}

// Hints of the chart toolbar by language.
TViewHints ViewHintsFor(int langCode)
{
    using T = TChartText;
    const auto t = [langCode](TChartText id) { return ChartText(id, langCode); };
    return {t(T::SelAllCaption), t(T::SelAllHint), t(T::OrgHint), t(T::RefreshHint), t(T::CloseHint),
            t(T::CHint),         t(T::FHint),      t(T::RhHint),  t(T::DpHint),      t(T::PhaHint)};
}

// Times New Roman, else its metric twin or the usual Linux serif. Chinese captions come from a
// named CJK font, not from whatever fallback the machine's font set picks: the same glyphs on every
// machine, and a chart drawn into a PDF report keeps the characters in its text layer (WenQuanYi
// Micro Hei maps no character to another's glyph; Noto Sans CJK gives 一, 大, 日 and some 270
// other ideographs the glyphs of Kangxi radicals, which the PDF writer then names).
QFont ChartFont(int pixelSize, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("DejaVu Serif"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

// ---- Chart helpers

// Labels of the bottom axis: the time and date of the sample whose index in the data set is the
// tick. Ticks stay on whole indices; one sub tick halfway between them carries the grid line,
// so the grid runs between the labels.
class TIndexTimeTicker : public QCPAxisTicker
{
public:
    QList<TAnalyValueRec> Values;
    QCPAxisRect *Rect = nullptr;

protected:
    double getTickStep(const QCPRange &range) override
    {
        // As many time labels as fit side by side: one per 120 pixels of plot width. Ticks are
        // made after the layout, so the width is the one being drawn.
        if (Rect)
            setTickCount(std::max(2, Rect->width() / 120));
        const double step = QCPAxisTicker::getTickStep(range);
        return step < 1 ? 1 : std::ceil(step);
    }
    int getSubTickCount(double) override { return 1; }
    QString getTickLabel(double tick, const QLocale &, QChar, int) override
    {
        const double index = std::round(tick);
        if (index < 0 || index >= double(Values.size()))
            return QString();
        const QDateTime dt = DateTimeToQDateTime(Values.at(qsizetype(index)).Time);
        return dt.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char('\n') + dt.toString(QStringLiteral("yyyy-MM-dd"));
    }
};

// The subtitle: a count-and-span line, then five channel lines of four columns each (caption,
// maximum, minimum, average). The columns are placed by pixel, not by padding blanks, so they
// line up in any font and with double-width Chinese captions.
class TSubtitleElement : public QCPLayoutElement
{
public:
    explicit TSubtitleElement(QCustomPlot *plot) : QCPLayoutElement(plot)
    {
        FFont = ChartFont(13);
        setMargins(QMargins(8, 2, 8, 4));
    }

    // The floating cursor label sits over the left of the subtitle area; the subtitle starts to
    // its right so neither hides the other.
    void SetReservedLeft(int width) { FReservedLeft = width; }

    void SetText(const QString &text, TSubtitleWidths widths)
    {
        FText = text;
        FLines.clear();
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            QStringList cells;
            const int full = widths.Label + 3 * widths.Value;
            if (i > 0 && line.size() == full) {
                cells << line.left(widths.Label).trimmed();
                for (int c = 0; c < 3; ++c)
                    cells << line.mid(widths.Label + c * widths.Value, widths.Value).trimmed();
            } else {
                cells << line;
            }
            FLines << cells;
        }
        if (text.isEmpty())
            FLines.clear();
    }
    const QString &Text() const { return FText; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
    }

    QSize minimumOuterSizeHint() const override
    {
        const QFontMetrics fm(FFont);
        const int lines = std::max<int>(int(FLines.size()), 6);
        return QSize(0, lines * fm.height() + mMargins.top() + mMargins.bottom());
    }
    QSize maximumOuterSizeHint() const override
    {
        const QSize min = minimumOuterSizeHint();
        return QSize(QWIDGETSIZE_MAX, min.height());
    }

public:
    // Whether the statistics fit right of the cursor label; when they do not, the label goes
    // into the plot area instead of over them.
    bool LeavesRoomForLabel() const
    {
        QList<int> widths;
        const int whole = Measure(widths);
        return mParentPlot->axisRect()->left() + FReservedLeft + whole <= mRect.right();
    }

protected:
    // Column widths (each column as wide as its widest cell) and the width of the widest line.
    int Measure(QList<int> &widths) const
    {
        const QFontMetrics fm(FFont);
        const int gap = fm.horizontalAdvance(QStringLiteral("M"));
        widths = QList<int>(4, 0);
        int whole = 0;
        for (const QStringList &cells : FLines) {
            if (cells.size() != 4) {
                whole = std::max(whole, fm.horizontalAdvance(cells.join(QString())));
                continue;
            }
            for (int c = 0; c < 4; ++c)
                widths[c] = std::max(widths[c], fm.horizontalAdvance(cells.at(c)));
        }
        return std::max(whole, widths[0] + widths[1] + widths[2] + widths[3] + 3 * gap);
    }

    void draw(QCPPainter *painter) override
    {
        if (FLines.isEmpty())
            return;
        painter->setFont(FFont);
        painter->setPen(Qt::black);
        const QFontMetrics fm(FFont);
        const int gap = fm.horizontalAdvance(QStringLiteral("M"));
        QList<int> widths;
        const int whole = Measure(widths);
        const QRect r = mRect;
        // Right of the cursor label when there is room; in a narrow chart the statistics start
        // further left and the label moves into the plot area (see CursorSnapChange).
        const int left =
            std::max(r.left(), std::min(mParentPlot->axisRect()->left() + FReservedLeft, r.right() - whole));
        int y = r.top();
        for (const QStringList &cells : FLines) {
            int x = left;
            for (int c = 0; c < cells.size(); ++c) {
                painter->drawText(QRect(x, y, r.right() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                  cells.at(c));
                if (c < 4)
                    x += widths[c] + gap;
            }
            y += fm.height();
        }
    }

private:
    QFont FFont;
    QString FText;
    QList<QStringList> FLines;
    int FReservedLeft = 0;
};

// Drawn over the chart after every repaint: the outer frame and the stacked axis captions.
class TChartDecor : public QCPLayerable
{
public:
    TChartDecor(QCustomPlot *plot, const QString &layerName, int langCode)
        : QCPLayerable(plot, layerName), FLangCode(langCode)
    {
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }

    void draw(QCPPainter *painter) override
    {
        const QRect view = mParentPlot->viewport();
        // Outer frame, 2 pixels: it marks the chart on screen, and stays out of pictures and print.
        if (!mParentPlot->property(TChartOutput::PropertyName).toBool()) {
            painter->setPen(QPen(FrameColour, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(view).adjusted(1, 1, -1, -1));
        }
        DrawAxisCaptions(painter);
    }

private:
    void DrawAxisCaptions(QCPPainter *painter)
    {
        QStringList left, right;
        TDataChartFrm::AxisCaptions(FLangCode, left, right);
        if (left.isEmpty() && right.isEmpty())
            return;
        QFont font = ChartFont(12, true);
        painter->setFont(font);
        const QFontMetrics fm(font);
        const int top = mParentPlot->axisRect()->top() + 30;
        const int width = mParentPlot->viewport().width();

        auto stack = [&](const QStringList &texts, int x, const QList<QColor> &colours) {
            int y = top;
            for (int i = 0; i < texts.size(); ++i) {
                painter->setPen(i < colours.size() ? colours.at(i) : QColor(Qt::black));
                painter->drawText(QPoint(x, y + fm.ascent()), texts.at(i));
                y += fm.height() + (i == 0 ? 0 : 10);
            }
        };
        stack(left, 2, {Qt::black, Qt::black, ColourC, ColourRH, Qt::black, ColourF});
        // The right stack starts 33 pixels from the right edge, pulled in when a caption would
        // run past the frame.
        int widest = 0;
        for (const QString &text : right)
            widest = std::max(widest, fm.horizontalAdvance(text));
        const int rightX = std::min(width - 33, width - 3 - widest);
        stack(right, rightX, {Qt::black, Qt::black, ColourHPa});
    }

    int FLangCode;
};

// ---- Table model

TSampleTableModel::TSampleTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void TSampleTableModel::SetHeader(const QStringList &header)
{
    FTable.SetHeader(header);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, SampleTableColumns - 1);
}

void TSampleTableModel::SetSamples(const TShownSamples &shown)
{
    beginResetModel();
    FTable.SetSamples(shown);
    endResetModel();
}

void TSampleTableModel::Clear()
{
    beginResetModel();
    FTable.Clear();
    endResetModel();
}

int TSampleTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FTable.RowCount() - 1;
}

int TSampleTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : SampleTableColumns;
}

QVariant TSampleTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= SampleTableColumns)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return FTable.Cell(index.row() + 1, index.column());
    case Qt::BackgroundRole:
        // Column 0 is the grid's fixed column.
        if (index.column() == 0)
            return QColor(240, 240, 240);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TSampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= SampleTableColumns)
        return QVariant();
    return FTable.Cell(0, section);
}

// ---- Tree

TDataSetNode::TDataSetNode(const QString &name, int langCode)
    : QTreeWidgetItem(QStringList{name}, int(QTreeWidgetItem::UserType) + int(DataSetLevel)), FLangCode(langCode)
{
}

namespace {

QString NotSavedText(int langCode)
{
    return ChartText(TChartText::NotSaved, langCode);
}

} // namespace

void TDataSetNode::SetFilePath(const QString &path)
{
    FilePath = path;
    QFont f = font(0);
    f.setItalic(!OnDisk());
    setFont(0, f);
    setToolTip(0, OnDisk() ? QDir::toNativeSeparators(FilePath) : NotSavedText(FLangCode));
}

QTreeWidgetItem *FindTreeNode(QTreeWidget *tree, const QString &text)
{
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text)
            found = *it;
    }
    return found;
}

namespace {

int NodeLevel(const QTreeWidgetItem *node)
{
    int level = 0;
    for (const QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        ++level;
    return level;
}

// Like FindTreeNode, limited to one level: a logger named like a data set (or the reverse) must
// not be taken for it.
QTreeWidgetItem *FindNodeOnLevel(QTreeWidget *tree, const QString &text, int level)
{
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text && NodeLevel(*it) == level)
            found = *it;
    }
    return found;
}

} // namespace

// ---- Frame

TDataChartFrm::TDataChartFrm(const TLanguage &language, QWidget *parent) : QWidget(parent), FLanguage(language)
{
    setObjectName(QStringLiteral("DataChartFrm"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    cxSplitter1 = new QSplitter(Qt::Horizontal, this);
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    cxSplitter1->setHandleWidth(8);
    cxSplitter1->setChildrenCollapsible(false);
    layout->addWidget(cxSplitter1);

    pnl1 = new QWidget(cxSplitter1);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setMaximumWidth(Pnl1MaxWidth);
    auto *pnl1Layout = new QVBoxLayout(pnl1);
    pnl1Layout->setContentsMargins(0, 0, 0, 0);
    pnl1Layout->setSpacing(0);

    pnl2 = new QWidget(cxSplitter1);
    pnl2->setObjectName(QStringLiteral("pnl2"));
    auto *pnl2Layout = new QVBoxLayout(pnl2);
    pnl2Layout->setContentsMargins(0, 0, 0, 0);
    pnl2Layout->setSpacing(0);

    cxSplitter1->addWidget(pnl1);
    cxSplitter1->addWidget(pnl2);
    cxSplitter1->setStretchFactor(0, 0);
    cxSplitter1->setStretchFactor(1, 1);

    BuildTree();
    BuildGrid();
    BuildToolbar();
    BuildChart();
    pnl2Layout->addWidget(Panel1);
    pnl2Layout->addWidget(Chart1, 1);
    BuildExcursionPanel();

    // Both children of pnl1 start hidden; ShowListPanel shows one.
    tv1->hide();
    StringGrid1->hide();

    ClearView();
    ApplyLanguageTexts();
    cxSplitter1->setSizes({Pnl1InitialWidth, 1000});
}

TDataChartFrm::~TDataChartFrm()
{
    // The tree owns the data sets; CurrentNode goes with it.
    CurrentNode = nullptr;
    // The chart owns the limit lines' items; their holder is ours.
    delete FLimitLines;
    FLimitLines = nullptr;
}

void TDataChartFrm::BuildTree()
{
    tv1 = new QTreeWidget(pnl1);
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->setProperty("Tag", FileListTag);
    tv1->setHeaderHidden(true);
    tv1->setIndentation(19);
    tv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    tv1->setSelectionMode(QAbstractItemView::SingleSelection);
    tv1->setAllColumnsShowFocus(true);
    pnl1->layout()->addWidget(tv1);

    RootNode = new QTreeWidgetItem(tv1, QStringList{RootNodeText(FLanguage.Code)});
    QFont bold = tv1->font();
    bold.setBold(true);
    RootNode->setFont(0, bold);
    RootNode->setIcon(0, ViewIcon(5, QStringLiteral("05-filelist.png")));

    connect(tv1, &QTreeWidget::itemDoubleClicked, this, [this] { tv1DblClick(); });
}

void TDataChartFrm::BuildGrid()
{
    StringGrid1 = new QTableView(pnl1);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setProperty("Tag", DataListTag);
    GridModel = new TSampleTableModel(this);
    StringGrid1->setModel(GridModel);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setWordWrap(false);
    // Every row is 20 pixels: with fixed rows the view never measures its 65535 rows.
    QHeaderView *rows = StringGrid1->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(20);
    rows->setDefaultSectionSize(20);
    rows->hide(); // column 0 carries the row numbers
    QHeaderView *columns = StringGrid1->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setHighlightSections(false);
    int widths[SampleTableColumns] = {50, 130, 50, 50, 60, 50, 50};
    // The date column is at least as wide as a date and time in this font, so it is never elided.
    const QFontMetrics fm(StringGrid1->font());
    widths[1] = std::max(widths[1], fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 14);
    for (int c = 0; c < SampleTableColumns; ++c)
        StringGrid1->setColumnWidth(c, widths[c]);
    pnl1->layout()->addWidget(StringGrid1);
}

void TDataChartFrm::BuildToolbar()
{
    Panel1 = new QWidget(pnl2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);

    auto makeButton = [this, bar](QToolButton *&button, const char *name, const QString &icon) {
        button = new QToolButton(Panel1);
        button->setObjectName(QLatin1String(name));
        button->setAutoRaise(true);
        button->setFixedSize(32, 32);
        button->setIconSize(QSize(24, 24));
        button->setIcon(ViewIcon(-1, icon));
        bar->addWidget(button);
    };
    makeButton(btnOrg, "btnOrg", QStringLiteral("chart-original.png"));
    makeButton(btnRefesh, "btnRefesh", QStringLiteral("chart-refresh.png"));
    makeButton(btnClose, "btnClose", QStringLiteral("chart-close.png"));

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *boxes = new QHBoxLayout(Panel2);
    boxes->setContentsMargins(8, 0, 0, 0);
    boxes->setSpacing(2);
    auto makeBox = [this, boxes](QCheckBox *&box, QLabel *&label, const char *boxName, const char *labelName, int tag,
                                 const QString &title, const QColor &colour) {
        box = new QCheckBox(Panel2);
        box->setObjectName(QLatin1String(boxName));
        box->setProperty("Tag", tag);
        box->setChecked(true);
        label = new QLabel(QStringLiteral("---") + title, Panel2);
        label->setObjectName(QLatin1String(labelName));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
        boxes->addWidget(box);
        boxes->addWidget(label);
        boxes->addSpacing(10);
    };
    makeBox(chkC, lblC, "chkC", "lblC", 1, DegreeC, ColourC);
    makeBox(chkRh, lblRh, "chkRh", "lblRh", 2, QStringLiteral("%RH"), ColourRH);
    makeBox(chkPha, lblPha, "chkPha", "lblPha", 4, QStringLiteral("hPa"), ColourHPa);
    makeBox(chkDp, lblDp, "chkDp", "lblDp", 3, QStringLiteral("Dp"), ColourDP);
    makeBox(ChkF, lblF, "ChkF", "lblF", 5, DegreeF, ColourF);
    chkSelAll = new QCheckBox(QStringLiteral("chkSelAll"), Panel2);
    chkSelAll->setObjectName(QStringLiteral("chkSelAll"));
    chkSelAll->setChecked(true);
    boxes->addWidget(chkSelAll);
    bar->addWidget(Panel2);
    bar->addStretch(1);

    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF}) {
        // toggled also fires when the state is set by program, so chkSelAll follows both.
        connect(box, &QCheckBox::toggled, this, [this, box] { SeriesCheckChanged(box); });
    }
    // clicked fires only for the user, so setting chkSelAll by program runs no handling.
    connect(chkSelAll, &QCheckBox::clicked, this, [this] { chkSelAllClick(); });
    connect(btnOrg, &QToolButton::clicked, this, [this] {
        UndoAllZoom();
        Chart1->replot();
    });
    connect(btnRefesh, &QToolButton::clicked, this, [this] {
        TipLabel->hide();
        TipLabel->move(0, 0);
        Chart1->replot();
    });
    connect(btnClose, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(); });
}

void TDataChartFrm::BuildChart()
{
    Chart1 = new QCustomPlot(pnl2);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setBackground(Qt::white);
    Chart1->axisRect()->setBackground(Qt::white);
    Chart1->setInteractions(QCP::Interactions());
    Chart1->setMouseTracking(true);
    Chart1->legend->setVisible(false);
    Chart1->setNoAntialiasingOnDrag(true);
    // Two-pixel curves drawn as plain polylines: the joins of 5 x 65535 points are not worth
    // the time the careful way takes (about a third of it).
    Chart1->setPlottingHint(QCP::phFastPolylines, true);

    // Title and subtitle above the plot.
    Chart1->plotLayout()->insertRow(0);
    ChartTitle = new QCPTextElement(Chart1, QString(), ChartFont(16));
    ChartTitle->setTextColor(Qt::black);
    Chart1->plotLayout()->addElement(0, 0, ChartTitle);
    Chart1->plotLayout()->insertRow(1);
    ChartSubTitle = new TSubtitleElement(Chart1);
    Chart1->plotLayout()->addElement(1, 0, ChartSubTitle);
    Chart1->plotLayout()->setRowSpacing(0);

    QCPAxis *bottom = Chart1->xAxis;
    QCPAxis *left = Chart1->yAxis;
    QCPAxis *right = Chart1->yAxis2;
    const QFont axisFont = ChartFont(13);
    for (QCPAxis *axis : {bottom, left, right}) {
        axis->setTickLabelFont(axisFont);
        axis->setLabelFont(axisFont);
    }

    QSharedPointer<QCPAxisTickerFixed> leftTicker(new QCPAxisTickerFixed);
    leftTicker->setTickStep(20);
    leftTicker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    left->setTicker(leftTicker);
    left->setSubTicks(false);
    left->grid()->setPen(QPen(Qt::black, 0, Qt::DotLine));
    left->grid()->setZeroLinePen(QPen(Qt::black, 0, Qt::DotLine));
    left->setPadding(40); // room for the left caption stack

    right->setVisible(true);
    QSharedPointer<QCPAxisTickerFixed> rightTicker(new QCPAxisTickerFixed);
    rightTicker->setTickStep(100);
    rightTicker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    right->setTicker(rightTicker);
    right->setSubTicks(false);
    right->setTickLabels(true);
    right->grid()->setVisible(false);
    right->setLabel(QStringLiteral(" "));
    right->setPadding(34); // room for the right caption stack

    QSharedPointer<TIndexTimeTicker> timeTicker(new TIndexTimeTicker);
    timeTicker->setTickCount(7);
    timeTicker->Rect = Chart1->axisRect();
    FTimeTicker = timeTicker.data();
    bottom->setTicker(timeTicker);
    bottom->grid()->setPen(Qt::NoPen);
    bottom->grid()->setZeroLinePen(Qt::NoPen);
    bottom->grid()->setSubGridVisible(true);
    bottom->grid()->setSubGridPen(QPen(QColor(128, 128, 128), 0, Qt::DotLine));
    bottom->setSubTickLength(0, 0);
    ResetAxes();

    auto addSeries = [this](QCPAxis *valueAxis, const QString &name, const QColor &colour) {
        QCPGraph *graph = Chart1->addGraph(Chart1->xAxis, valueAxis);
        graph->setName(name);
        graph->setPen(QPen(colour, 2));
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        graph->setAdaptiveSampling(true);
        graph->setAntialiased(false);
        return graph;
    };
    Series1 = addSeries(left, DegreeC, ColourC);
    Series2 = addSeries(left, QStringLiteral("%RH"), ColourRH);
    Series3 = addSeries(left, QStringLiteral("Dp"), ColourDP);
    Series4 = addSeries(right, QStringLiteral("hPa"), ColourHPa);
    Series5 = addSeries(left, DegreeF, ColourF);

    // Frame and axis captions share the main buffer; the cursor line has a buffer of its own so
    // moving it repaints only itself, not 5 x 65535 points.
    Chart1->addLayer(QStringLiteral("decor"), Chart1->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
    FDecor = new TChartDecor(Chart1, QStringLiteral("decor"), FLanguage.Code);
    Chart1->addLayer(QStringLiteral("cursor"), Chart1->layer(QStringLiteral("overlay")), QCustomPlot::limAbove);
    FCursorLayer = Chart1->layer(QStringLiteral("cursor"));
    FCursorLayer->setMode(QCPLayer::lmBuffered);
    CursorTool = new QCPItemStraightLine(Chart1);
    CursorTool->setLayer(FCursorLayer);
    CursorTool->setPen(QPen(ZoomPenColour, 1));
    CursorTool->setAntialiased(false); // one crisp pixel wherever it stands
    CursorTool->setClipToAxisRect(true);
    CursorTool->setSelectable(false);
    CursorTool->point1->setAxes(bottom, left);
    CursorTool->point2->setAxes(bottom, left);
    CursorTool->setVisible(false);

    TipLabel = new QLabel(Chart1);
    TipLabel->setObjectName(QStringLiteral("TipLabel"));
    TipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    TipLabel->setAutoFillBackground(false);
    QPalette tipPalette = TipLabel->palette();
    tipPalette.setColor(QPalette::Window, Qt::white);
    TipLabel->setPalette(tipPalette);
    QFont tipFont = TipLabel->font();
    tipFont.setBold(true);
    TipLabel->setFont(tipFont);
    TipLabel->setText(QStringLiteral("0000-00-00 00:00:00\n0.0\n0.0\n0.0\n0.0"));
    TipLabel->adjustSize();
    TipLabel->hide();
    ChartSubTitle->SetReservedLeft(
        10 + QFontMetrics(tipFont).horizontalAdvance(TipLabel->text().section(QLatin1Char('\n'), 0, 0)) + 24);

    // Rectangle zoom: shown while dragging, undone at once, so the whole data set stays in view.
    Chart1->setSelectionRectMode(QCP::srmZoom);
    Chart1->selectionRect()->setPen(QPen(ZoomPenColour, 1, Qt::DashLine));
    connect(Chart1->selectionRect(), &QCPSelectionRect::accepted, this, [this] { ChartZoomed(); });
    connect(Chart1, &QCustomPlot::mousePress, this, [this](QMouseEvent *event) {
        if (event->button() == Qt::RightButton) {
            UndoAllZoom();
            Chart1->replot(QCustomPlot::rpQueuedReplot);
        }
    });
    connect(Chart1, &QCustomPlot::mouseMove, this, [this](QMouseEvent *event) { MoveCursorTo(event->position().x()); });
    Chart1->installEventFilter(this);
}

void TDataChartFrm::ApplyLanguageTexts()
{
    const int code = FLanguage.Code;
    const TLangIniObj &lang = FLanguage.Texts();
    GridModel->SetHeader(SampleTableHeader(code, lang));
    const TViewHints hints = ViewHintsFor(code);
    chkSelAll->setText(hints.SelAllCaption);
    chkSelAll->setToolTip(hints.SelAllHint);
    btnOrg->setToolTip(hints.OrgHint);
    btnRefesh->setToolTip(hints.RefreshHint);
    btnClose->setToolTip(hints.CloseHint);
    lblC->setToolTip(hints.CHint);
    lblF->setToolTip(hints.FHint);
    lblRh->setToolTip(hints.RhHint);
    lblDp->setToolTip(hints.DpHint);
    lblPha->setToolTip(hints.PhaHint);

    // Names for screen readers and GUI test tools: the flat buttons after their hints, the curve
    // boxes after their captions, the lists after the actions that show them.
    btnOrg->setAccessibleName(hints.OrgHint);
    btnRefesh->setAccessibleName(hints.RefreshHint);
    btnClose->setAccessibleName(hints.CloseHint);
    const struct
    {
        QCheckBox *Box;
        const QString &Title, &Hint;
    } boxes[] = {{chkC, DegreeC, hints.CHint},
                 {chkRh, Series2->name(), hints.RhHint},
                 {chkPha, Series4->name(), hints.PhaHint},
                 {chkDp, Series3->name(), hints.DpHint},
                 {ChkF, DegreeF, hints.FHint}};
    for (const auto &b : boxes) {
        b.Box->setAccessibleName(b.Title);
        b.Box->setAccessibleDescription(b.Hint);
    }
    chkSelAll->setAccessibleDescription(hints.SelAllHint);
    tv1->setAccessibleName(lang.actFileList.isEmpty() ? RootNodeText(code) : lang.actFileList);
    StringGrid1->setAccessibleName(lang.actDataList.isEmpty() ? RootNodeText(code) : lang.actDataList);
    Chart1->setAccessibleName(ChartName(code));
}

void TDataChartFrm::AxisCaptions(int langCode, QStringList &left, QStringList &right)
{
    left.clear();
    right.clear();
    if (!HasOwnTexts(langCode))
        return;
    // The unit captions are the same in every language.
    left = {ChartText(TChartText::LeftSide, langCode),
            ChartText(TChartText::LeftAxis, langCode),
            QStringLiteral(" \u2103"),
            QStringLiteral(" %RH"),
            QStringLiteral(" DP"),
            QStringLiteral(" \u2109")};
    right = {ChartText(TChartText::RightSide, langCode), ChartText(TChartText::RightAxis, langCode),
             QStringLiteral(" hPa")};
}

bool TDataChartFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart1 && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        Chart1->replot(QCustomPlot::rpQueuedReplot);
    return QWidget::eventFilter(watched, event);
}

void TDataChartFrm::ShowListPanel(int tag)
{
    for (QWidget *child : pnl1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant childTag = child->property("Tag");
        if (!childTag.isValid())
            continue;
        child->setVisible(childTag.toInt() == tag);
    }
}

// ---- Filling

void TDataChartFrm::ClearView()
{
    for (QCPGraph *graph : {Series1, Series2, Series3, Series4, Series5})
        graph->data()->clear();
    FTimeTicker->setTickOrigin(0);
    FTimeTicker->Values.clear();
    Shown = TShownSamples();
    GridModel->Clear();
    CursorIndex = -1;
    CursorTool->setVisible(false);
    // The readout named a sample of the previous fill: it goes with it, on the chart and in the
    // status bar.
    TipLabel->hide();
    DateHintText = QStringLiteral("0000-00-00 00:00:00");
    DataHintText = QStringLiteral("0.0");
    Q_EMIT cursorReadout(DateHintText, DataHintText);
    UndoAllZoom();
}

bool TDataChartFrm::FillDataSet(const TAnalyRec &record)
{
    ShowBusyCursor();
    ShowProgressWindow(FLanguage.Texts().clearChartDB, -1);
    ClearView();
    ShowProgressWindow(FormatLangText(FLanguage.Texts().upChartdb, {QString::number(record.Values.size())}), -1);
    // Let the notice paint, but hold user input back: a click now must not start another fill
    // or close the view underneath this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    Shown = FillShownSamples(record, FilterActive, FilterStart, FilterEnd);
    GridModel->SetSamples(Shown);

    const qsizetype n = Shown.Count();
    QVector<QCPGraphData> c(n), rh(n), dp(n), hpa(n), f(n);
    for (qsizetype k = 0; k < n; ++k) {
        const int index = Shown.Indexes.at(k);
        const TAnalyValueRec &v = Shown.Values.at(index);
        const double x = index; // the index in the data set, not the row
        c[k] = QCPGraphData(x, v.TempC);
        rh[k] = QCPGraphData(x, v.Humidity);
        dp[k] = QCPGraphData(x, v.DewPoint);
        hpa[k] = QCPGraphData(x, v.Pressure);
        f[k] = QCPGraphData(x, v.TempF);
    }
    Series1->data()->set(c, true);
    Series2->data()->set(rh, true);
    Series3->data()->set(dp, true);
    Series4->data()->set(hpa, true);
    Series5->data()->set(f, true);
    FTimeTicker->Values = record.Values;
    RescaleBottomAxis();

    RestoreCursor();
    CloseHintWindow();
    SetVisibilityFromKind(record.DeviceKind);
    LastFillError = Shown.Complete ? QString() : Shown.Error;
    return Shown.Complete;
}

void TDataChartFrm::SetVisibilityFromKind(int kind)
{
    // Channels the logger does not measure hold zeros, not readings: their columns, check boxes
    // and curves are not offered at all.
    const TMeasuredChannels measured = MeasuredChannels(kind);
    const bool wasHiddenRh = chkRh->isHidden(), wasHiddenPha = chkPha->isHidden();
    for (auto [box, label, on] :
         {std::tuple{chkRh, lblRh, measured.Humidity}, std::tuple{chkDp, lblDp, measured.Humidity},
          std::tuple{chkPha, lblPha, measured.Pressure}}) {
        box->setHidden(!on);
        label->setHidden(!on);
    }
    StringGrid1->setColumnHidden(3, !measured.Humidity);
    StringGrid1->setColumnHidden(4, !measured.Pressure);
    StringGrid1->setColumnHidden(5, !measured.Humidity);
    if (kind == KindTemperature) {
        Series1->setVisible(true);
        Series5->setVisible(true);
        Series2->setVisible(false);
        Series3->setVisible(false);
        Series4->setVisible(false);
    } else if (kind == KindTempHumidity) {
        Series1->setVisible(true);
        Series2->setVisible(true);
        Series3->setVisible(true);
        Series5->setVisible(true);
        Series4->setVisible(false);
    } else {
        // A three-channel logger keeps the curves the user switched off; only the channels an
        // earlier kind 0 or 1 data set did not offer come back into sight.
        if (wasHiddenRh) {
            Series2->setVisible(true);
            Series3->setVisible(true);
        }
        if (wasHiddenPha)
            Series4->setVisible(true);
    }
    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF})
        box->setChecked(SeriesOf(box)->visible());
    UpdateSelectAll();
}

void TDataChartFrm::UpdateSelectAll()
{
    // "All" means every curve this logger measures: the boxes of channels it lacks are hidden
    // and do not count.
    bool all = true;
    for (QCheckBox *b : {chkC, chkRh, chkPha, chkDp, ChkF})
        all = all && (b->isHidden() || b->isChecked());
    const QSignalBlocker block(chkSelAll);
    chkSelAll->setChecked(all);
}

QCPGraph *TDataChartFrm::SeriesOf(QCheckBox *box) const
{
    switch (box->property("Tag").toInt()) {
    case 1:
        return Series1;
    case 2:
        return Series2;
    case 3:
        return Series3;
    case 4:
        return Series4;
    default:
        return Series5;
    }
}

QCheckBox *TDataChartFrm::CheckBoxOf(int tag) const
{
    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF}) {
        if (box->property("Tag").toInt() == tag)
            return box;
    }
    return nullptr;
}

void TDataChartFrm::SeriesCheckChanged(QCheckBox *box)
{
    SeriesOf(box)->setVisible(box->isChecked());
    UpdateSelectAll();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TDataChartFrm::chkSelAllClick()
{
    const bool state = chkSelAll->isChecked();
    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF}) {
        if (box->isHidden())
            continue; // a channel the logger does not measure stays out of sight
        box->setChecked(state);
        SeriesOf(box)->setVisible(state);
    }
    const QSignalBlocker block(chkSelAll);
    chkSelAll->setChecked(state);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// ---- Data sets

bool TDataChartFrm::AddDataSet(const TAnalyRec &given, const QString &name)
{
    // The given record may belong to a node that is about to be replaced: keep what is needed.
    const QString loggerName = given.LoggerName;
    const QList<TAnalyValueRec> values = given.Values;
    const int32_t count = given.Count;
    const int32_t kind = given.DeviceKind;

    tv1->expandAll();
    const QString setName = name.isEmpty() ? DataSetNameFor(loggerName, QDateTime::currentDateTime()) : name;

    // Names are unique among the data sets: a new one replaces the older node of its name.
    if (QTreeWidgetItem *old = FindNodeOnLevel(tv1, setName, DataSetLevel)) {
        if (old == CurrentNode)
            CurrentNode = nullptr;
        delete old;
    }

    QTreeWidgetItem *logger = FindNodeOnLevel(tv1, loggerName, LoggerLevel);
    if (!logger) {
        logger = new QTreeWidgetItem(RootNode, QStringList{loggerName});
        logger->setIcon(0, NodeIcon(5, QStringLiteral("05-filelist.png"), 22, QStringLiteral("22-folder-open.png")));
    }
    auto *node = new TDataSetNode(setName, FLanguage.Code);
    node->setIcon(0, NodeIcon(21, QStringLiteral("21-dataset.png"), 22, QStringLiteral("22-folder-open.png")));
    logger->addChild(node);

    TAnalyRec &record = node->Record;
    record.LoggerName = loggerName.left(LoggerNameCapacity);
    record.Count = count;
    record.Values = values;
    record.DeviceKind = kind;
    record.DataSetName = setName.left(DataSetNameCapacity);

    CurrentName = setName;
    // A data set without samples (only a history file can hold one) offers the last day to a
    // query: its span stays 0.
    ShownStart = values.isEmpty() ? 0 : values.first().Time;
    ShownEnd = values.isEmpty() ? 0 : values.last().Time;
    FilterActive = false;

    const bool complete = FillDataSet(record);
    ComputeStatistics(record);
    ShowTitles(record);

    CurrentNode = node;
    tv1->expandAll();
    tv1->setFocus();
    tv1->setCurrentItem(node);
    UpdateExcursionSummary();
    // Repainted when control returns to the event loop, once, whatever else asked for it.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    Q_EMIT dataSetAdded();
    return complete;
}

bool TDataChartFrm::IsNameLoaded(const QString &text) const
{
    for (QTreeWidgetItemIterator it(tv1); *it; ++it) {
        if ((*it)->text(0) == text)
            return true;
    }
    return false;
}

bool TDataChartFrm::FindSampleInMinute(double time, TAnalyValueRec *out) const
{
    if (!CurrentNode)
        return false;
    return ::FindSampleInMinute(CurrentNode->Record.Values, time, out);
}

void TDataChartFrm::ApplyQuery()
{
    FilterActive = true;
    if (!CurrentNode)
        return;
    FillDataSet(CurrentNode->Record);
    ComputeStatistics(CurrentNode->Record);
    ShowTitles(CurrentNode->Record);
    UpdateExcursionSummary();
    Chart1->replot();
}

void TDataChartFrm::tv1DblClick()
{
    auto *node = dynamic_cast<TDataSetNode *>(tv1->currentItem());
    if (!node || node->text(0) == CurrentName)
        return;
    CurrentName = node->text(0);
    FilterActive = false;
    ShownStart = node->Record.StartTime;
    ShownEnd = node->Record.EndTime;
    // The statistics stay those stored in the record when it was added or last queried.
    FillDataSet(node->Record);
    ShowTitles(node->Record);
    CurrentNode = node;
    UpdateExcursionSummary();
    Chart1->replot();
}

TAnalyRec *TDataChartFrm::CurrentRecord() const
{
    return CurrentNode ? &CurrentNode->Record : nullptr;
}

QList<TDataSetNode *> TDataChartFrm::UnsavedDownloads() const
{
    QList<TDataSetNode *> nodes;
    for (QTreeWidgetItemIterator it(tv1); *it; ++it) {
        auto *node = dynamic_cast<TDataSetNode *>(*it);
        if (node && !node->OnDisk())
            nodes << node;
    }
    return nodes;
}

int TDataChartFrm::GridRowCount() const
{
    return GridModel->Table().RowCount();
}

// ---- Statistics, titles, zoom, cursor

void TDataChartFrm::ComputeStatistics(TAnalyRec &record)
{
    ShowBusyCursor();
    ::ComputeStatistics(record, Shown);
    RestoreCursor();
}

void TDataChartFrm::ShowTitles(const TAnalyRec &record)
{
    const int code = FLanguage.Code;
    const TChartTitles titles = ChartTitles(FLanguage.Texts(), code, record, CurrentName);
    FTitleText = titles.Title;
    FSubtitleText = titles.Subtitle;
    ChartTitle->setText(FTitleText);
    ChartSubTitle->SetText(FSubtitleText, SubtitleWidths(code));
    CloseHintWindow();
    // The subtitle's height may have changed: lay the chart out again.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

QString TDataChartFrm::TitleText() const
{
    return FTitleText;
}

QString TDataChartFrm::SubtitleText() const
{
    return FSubtitleText;
}

QRect TDataChartFrm::SubtitleRect() const
{
    return ChartSubTitle->outerRect();
}

void TDataChartFrm::RescaleBottomAxis()
{
    if (Shown.Count() == 0) {
        Chart1->xAxis->setRange(0, 1);
        return;
    }
    const double first = Shown.Indexes.first();
    const double last = Shown.Indexes.last();
    if (first == last)
        Chart1->xAxis->setRange(first - 1, last + 1);
    else
        Chart1->xAxis->setRange(first, last);
}

void TDataChartFrm::ResetAxes()
{
    Chart1->yAxis->setRange(-60, 220);
    Chart1->yAxis2->setRange(700, 1400);
}

void TDataChartFrm::UndoAllZoom()
{
    // The chart keeps no zoom history: the unzoomed view is the whole shown data set on the
    // fixed vertical ranges.
    RescaleBottomAxis();
    ResetAxes();
}

void TDataChartFrm::ChartZoomed()
{
    UndoAllZoom(); // also puts the vertical axes back on their fixed ranges
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TDataChartFrm::MoveCursorTo(double pixelX)
{
    const QSharedPointer<QCPGraphDataContainer> data = Series1->data();
    if (data->isEmpty())
        return;
    const double key = Chart1->xAxis->pixelToCoord(pixelX);
    auto it = std::lower_bound(data->constBegin(), data->constEnd(), key,
                               [](const QCPGraphData &d, double k) { return d.key < k; });
    if (it == data->constEnd())
        --it;
    else if (it != data->constBegin() && key - (it - 1)->key < it->key - key)
        --it;
    const int p = int(it - data->constBegin());
    CursorTool->point1->setCoords(it->key, 0);
    CursorTool->point2->setCoords(it->key, 1);
    CursorTool->setVisible(true);
    if (p != CursorIndex) {
        CursorIndex = p;
        CursorSnapChange(p);
    }
    FCursorLayer->replot();
}

void TDataChartFrm::CursorSnapChange(int p)
{
    const int points = Series1->dataCount();
    if (points < 1 || Shown.SampleTimes.size() < points)
        return;
    TipLabel->hide();
    TipLabel->move(0, 0);
    if (p < 0 || p >= points) {
        DataHintText = QStringLiteral("0.0");
        Q_EMIT cursorReadout(DateHintText, DataHintText);
        return;
    }
    auto valueText = [p](QCPGraph *graph, const QString &suffix) {
        if (!graph->visible())
            return QString();
        return FormatOneDecimal((graph->data()->constBegin() + p)->value) + suffix;
    };
    const QString c = valueText(Series1, DegreeC);
    const QString rh = valueText(Series2, QStringLiteral("%RH"));
    const QString dp = valueText(Series3, QStringLiteral("Dp"));
    const QString hpa = valueText(Series4, QStringLiteral("hPa"));
    const QString f = valueText(Series5, DegreeF);

    DateHintText = FormatDateTimeText(Shown.SampleTimes.at(p));
    DataHintText = JoinReadout({c, rh, hpa, dp, f});

    QStringList lines;
    if (chkC->isChecked())
        lines << c;
    if (chkRh->isChecked())
        lines << rh;
    if (chkPha->isChecked())
        lines << hpa;
    if (chkDp->isChecked())
        lines << dp;
    if (ChkF->isChecked())
        lines << f;
    TipLabel->setText(DateHintText + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
    TipLabel->adjustSize();
    const QRect plot = Chart1->axisRect()->rect();
    if (ChartSubTitle->LeavesRoomForLabel()) {
        TipLabel->setAutoFillBackground(false);
        TipLabel->move(plot.left() + 10, plot.top() - 8 - TipLabel->height());
    } else {
        // A narrow chart has no room beside the statistics: the label goes into the plot's
        // top-left corner, on white so the curves beneath do not blur it.
        TipLabel->setAutoFillBackground(true);
        TipLabel->move(plot.left() + 10, plot.top() + 8);
    }
    TipLabel->show();
    Q_EMIT cursorReadout(DateHintText, DataHintText);
}

// ---- Operations of the main window

void ShowDataView(QWidget *host, TDataChartFrm *&frame, int tag, const TLanguage &language)
{
    if (!frame) {
        QWidget *parent = host;
        auto *mainWindow = qobject_cast<QMainWindow *>(host);
        if (mainWindow && mainWindow->centralWidget())
            parent = mainWindow->centralWidget();
        frame = new TDataChartFrm(language, parent);
        if (mainWindow && parent == host) {
            mainWindow->setCentralWidget(frame);
        } else if (parent) {
            if (!parent->layout()) {
                auto *layout = new QVBoxLayout(parent);
                layout->setContentsMargins(0, 0, 0, 0);
            }
            parent->layout()->addWidget(frame);
        }
        frame->show();
    }
    frame->ShowListPanel(tag);
}

QString ChartName(int langCode)
{
    return ChartText(TChartText::ChartName, langCode);
}

QString RootNodeText(int langCode)
{
    return ChartText(TChartText::RootNode, langCode);
}

QString JoinReadout(const QStringList &values)
{
    QStringList shown;
    for (const QString &v : values) {
        if (!v.isEmpty())
            shown << v;
    }
    // Two blanks between the values, none after the last: "19.6°C  58.7%RH  1013.2hPa".
    return shown.join(QStringLiteral("  "));
}

QString CloseDataViewQuestion(int langCode)
{
    return ChartText(TChartText::CloseQuestion, langCode);
}

bool CloseDataView(TDataChartFrm *&frame)
{
    if (!frame)
        return false;
    if (ShowMessageHint(CloseDataViewQuestion(frame->Language().Code), true) != 1)
        return false;
    TDataChartFrm *closing = frame;
    frame = nullptr;
    // Deferred: the question may have been asked from the frame's own close button.
    closing->hide();
    closing->deleteLater();
    return true;
}

void RefreshChart(TDataChartFrm *frame)
{
    if (frame)
        frame->Chart1->replot();
    QCoreApplication::processEvents();
}

void actQueryExecute(QWidget *host, TDataChartFrm *&frame, const TLanguage &language,
                     const std::function<int(TFilterFrm &)> &runDialog)
{
    ShowDataView(host, frame, DataListTag, language);
    TFilterFrm dialog(language, host);
    // Two samples at least: offer the shown data set's span instead of the last day.
    if (frame->GridRowCount() > 3)
        dialog.SetRange(frame->ShownStart, frame->ShownEnd);
    const int result = runDialog ? runDialog(dialog) : dialog.exec();
    if (result == QDialog::Accepted) {
        frame->FilterStart = dialog.RangeStart();
        frame->FilterEnd = dialog.RangeEnd();
        frame->ApplyQuery();
    } else {
        frame->FilterActive = false;
    }
    RefreshChart(frame);
}
