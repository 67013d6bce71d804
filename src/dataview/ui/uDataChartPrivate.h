// What the data view's own source files share and nothing outside the data view uses: its
// colours, fonts, texts and tree lookups.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The list panel's tags: the tree of data sets and the table of samples.
inline constexpr int FileListTag = 0;
inline constexpr int DataListTag = 1;

inline const QColor ColourC(255, 0, 0);
inline const QColor ColourRH(0, 128, 0);
inline const QColor ColourDP(0, 0, 0);
inline const QColor ColourHPa(0, 0, 255);
inline const QColor ColourF(43, 64, 107);
inline const QColor FrameColour(0, 128, 255);
inline const QColor ZoomPenColour(128, 0, 0); // maroon, the zoom pen and the cursor line

inline const QString DegreeC = QStringLiteral("\u00B0C");
inline const QString DegreeF = QStringLiteral("\u00B0F");

// Times New Roman, else its metric twin or the usual Linux serif. Chinese captions come from a
// named CJK font, not from whatever fallback the machine's font set picks: the same glyphs on every
// machine, and a chart drawn into a PDF report keeps the characters in its text layer (WenQuanYi
// Micro Hei maps no character to another's glyph; Noto Sans CJK gives 一, 大, 日 and some 270
// other ideographs the glyphs of Kangxi radicals, which the PDF writer then names).
QFont ChartFont(int pixelSize, bool bold = false);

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
QString ChartText(TChartText id, int langCode);

// Like FindTreeNode, limited to one level: a logger named like a data set (or the reverse) must
// not be taken for it.
QTreeWidgetItem *FindNodeOnLevel(QTreeWidget *tree, const QString &text, int level);
