// The data view's sample table model and the nodes of its tree of data sets.
#include "uDataChart.h"
#include "uDataChartPrivate.h"

#include <QDir>
#include <QTreeWidgetItemIterator>

// ---- Table model

TSampleTableModel::TSampleTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// Row 0 of the backing table holds the captions, so only the header signal is sent, for every
// column, and the sample rows and any selection stay as they are.
void TSampleTableModel::SetHeader(const QStringList &header)
{
    FTable.SetHeader(header);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, SampleTableColumns - 1);
}

// A full reset, because the number of rows can change with the new samples.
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

// The backing table's first row is the header, so the model has one row fewer: a table of header
// plus 250 samples gives 250 rows, and data() adds the 1 back.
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

// A node not yet on disk is drawn in italics, and its tooltip gives the not-saved text in the
// language the node was made with instead of a path.
void TDataSetNode::SetFilePath(const QString &path)
{
    FilePath = path;
    QFont f = font(0);
    f.setItalic(!OnDisk());
    setFont(0, f);
    setToolTip(0, OnDisk() ? QDir::toNativeSeparators(FilePath) : NotSavedText(FLangCode));
}

// Walks the whole tree in order and keeps the last match, so with two nodes of the same text the
// later one is returned; nullptr when there is none.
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

// Counts ancestors: a top-level node is level 0, its children level 1.
int NodeLevel(const QTreeWidgetItem *node)
{
    int level = 0;
    for (const QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        ++level;
    return level;
}

} // namespace

QTreeWidgetItem *FindNodeOnLevel(QTreeWidget *tree, const QString &text, int level)
{
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text && NodeLevel(*it) == level)
            found = *it;
    }
    return found;
}
