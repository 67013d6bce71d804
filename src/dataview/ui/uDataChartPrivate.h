// What the data view's own source files share and nothing outside the data view uses: its
// texts and tree lookups.
#pragma once

#include <QColor>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The list panel's tags: the tree of data sets and the table of samples.
inline constexpr int FileListTag = 0;
inline constexpr int DataListTag = 1;

// Maroon: the zoom pen and the cursor line. The chart's own colours and fonts are the report's
// too (uChartLook.h).
inline const QColor ZoomPenColour(128, 0, 0);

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
};

// The data view's own texts. In a language the program has no table for, the toolbar keeps the
// form's own texts (labels without a hint) and the axes go without captions.
QString ChartText(TChartText id, int langCode);

// Like FindTreeNode, limited to one level: a logger named like a data set (or the reverse) must
// not be taken for it.
QTreeWidgetItem *FindNodeOnLevel(QTreeWidget *tree, const QString &text, int level);
