/*
 * Shows one logger's conflicts as a read-only table inside a dialog. TConflictModel turns each
 * TArchiveConflict of a shared vector into a row: column 0 is the sample's time, then one column
 * per measured channel for the kept readings, the same channels again for the later download's
 * readings, and a last column for the download. TConflictListFrm counts the rows it is handed
 * before giving them to the model. It says how many of the logger's counted conflicts are not
 * among them, and sizes itself to the table once the model is set.
 */
#include "uConflictList.h"

#include "uArchiveCurve.h"
#include "uArchiveTexts.h"
#include "uArchiveView.h"
#include "uTextTable.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The fixed channel order. The model keeps, in this order, the channels the logger's kind has, so
// the column order follows it.
const TArchiveChannel Channels[] = {TArchiveChannel::Temperature, TArchiveChannel::Humidity, TArchiveChannel::Pressure};

QString ChannelCaption(TArchiveChannel channel, bool later, int langCode)
{
    using T = TArchiveText;
    switch (channel) {
    case TArchiveChannel::Temperature:
        return ArchiveText(later ? T::ConflictLaterT : T::ConflictKeptT, langCode);
    case TArchiveChannel::Humidity:
        return ArchiveText(later ? T::ConflictLaterRh : T::ConflictKeptRh, langCode);
    case TArchiveChannel::Pressure:
        return ArchiveText(later ? T::ConflictLaterP : T::ConflictKeptP, langCode);
    }
    // Reached only for a value outside the three cases; the caption then stays blank.
    return QString();
}

QString Reading(const TArchiveSample &sample, TArchiveChannel channel)
{
    return QString::number(ArchiveChannelValue(sample, channel), 'f', 1);
}

} // namespace

TConflictModel::TConflictModel(int kind, std::shared_ptr<const std::vector<TArchiveConflict>> conflicts, int langCode,
                               QObject *parent)
    : QAbstractTableModel(parent), FConflicts(std::move(conflicts)), FLangCode(langCode)
{
    // A kind with all three channels gives 2 + 2 × 3 = 8 columns; a kind with one channel gives 4.
    for (TArchiveChannel c : Channels)
        if (ArchiveKindHas(kind, c))
            FChannels.push_back(int(c));
    // A null pointer becomes an empty vector, so rowCount and data can read FConflicts without a
    // check.
    if (!FConflicts)
        FConflicts = std::make_shared<const std::vector<TArchiveConflict>>();
}

int TConflictModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(FConflicts->size());
}

int TConflictModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2 + 2 * int(FChannels.size());
}

QVariant TConflictModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const TArchiveConflict &c = (*FConflicts)[size_t(index.row())];
    const int column = index.column();
    // With no channels there are only columns 0 and 1, and both are handled below, so the modulo
    // further down never divides by zero.
    const int last = columnCount() - 1;
    if (column == 0)
        return role == Qt::DisplayRole
                   ? QVariant(
                         TArchiveViewFrm::EditorTime(c.Kept.Seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                   : QVariant();
    if (column == last) {
        if (role == Qt::DisplayRole)
            return QString(c.DownloadedUtc).replace(QLatin1Char('T'), QLatin1Char(' ')).remove(QLatin1Char('Z'));
        if (role == Qt::ToolTipRole)
            return c.FilePath;
        return QVariant();
    }
    // The kept readings side by side, then the later ones in the same order.
    const int channels = int(FChannels.size());
    // Example with three channels: column 5 gives (5 - 1) % 3 = 1, humidity, and 5 - 1 >= 3 makes
    // it the later reading; column 2 is the kept humidity.
    const auto channel = TArchiveChannel(FChannels[size_t((column - 1) % channels)]);
    const bool later = column - 1 >= channels;
    switch (role) {
    case Qt::DisplayRole:
        return Reading(later ? c.Later : c.Kept, channel);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // Only the channels that differ: a later humidity equal to the kept one is no news.
        if (later && ArchiveChannelValue(c.Later, channel) != ArchiveChannelValue(c.Kept, channel))
            return QColor(Qt::darkRed);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TConflictModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, other roles and sections out of range are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0)
        return ArchiveText(TArchiveText::ConflictTime, FLangCode);
    if (section == columnCount() - 1)
        return ArchiveText(TArchiveText::ConflictDownload, FLangCode);
    const int channels = int(FChannels.size());
    // The same column mapping as data, so each caption stands over its cells.
    return ChannelCaption(TArchiveChannel(FChannels[size_t((section - 1) % channels)]), section - 1 >= channels,
                          FLangCode);
}

TConflictListFrm::TConflictListFrm(const TArchiveLogger &logger,
                                   std::shared_ptr<const std::vector<TArchiveConflict>> conflicts, int langCode,
                                   QWidget *parent)
    : QDialog(parent), FSerial(logger.Serial)
{
    setObjectName(QStringLiteral("ConflictListFrm"));
    setWindowTitle(ArchiveText(TArchiveText::ConflictsTitle, langCode).arg(logger.Name, logger.Serial));
    // This is counted before the pointer is moved into the model further down; a null pointer
    // counts as zero listed rows.
    const qint64 listed = conflicts ? qint64(conflicts->size()) : 0;
    auto *layout = new QVBoxLayout(this);

    lblIntro = new QLabel(listed > 0 ? ArchiveText(TArchiveText::ConflictsIntro, langCode)
                                     : ArchiveText(TArchiveText::ConflictsNone, langCode),
                          this);
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    lblIntro->setWordWrap(true);
    layout->addWidget(lblIntro);

    // Conflicts counted by downloads archived before their readings were kept: said, not hidden.
    lblUnlisted = new QLabel(this);
    lblUnlisted->setObjectName(QStringLiteral("lblUnlisted"));
    lblUnlisted->setWordWrap(true);
    // Example: a logger counting 7 conflicts with 5 rows handed in shows a note for the other 2;
    // with none missing, the label stays hidden.
    const qint64 unlisted = logger.Conflicts - listed;
    if (unlisted > 0)
        lblUnlisted->setText(CountedText(ArchiveText(TArchiveText::ConflictsUnlisted, langCode), {unlisted}));
    lblUnlisted->setVisible(unlisted > 0);
    layout->addWidget(lblUnlisted);

    Model = new TConflictModel(logger.Kind, std::move(conflicts), langCode, this);
    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("ConflictTable"));
    Table->setModel(Model);
    Table->setAccessibleName(windowTitle());
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setWordWrap(false);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(22);
    Table->horizontalHeader()->setStretchLastSection(true);
    // Columns are sized to their content first, because the header length read below for the
    // dialog's width depends on them.
    Table->resizeColumnsToContents();
    // With no rows the table is hidden, and only the intro remains, which then says there is
    // nothing to list.
    Table->setVisible(listed > 0);
    layout->addWidget(Table, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("ConflictButtons"));
    // The Close button emits rejected, which closes the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Every column in view where the screen allows: the table's own width, its frame and a
    // scroll bar's room, the layout's margins.
    const QMargins m = layout->contentsMargins();
    const int tableWidth = Table->horizontalHeader()->length() + 2 * Table->frameWidth() +
                           Table->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    // Example: a header 700 pixels long, 1-pixel frames, a 16-pixel scroll bar and 9-pixel margins
    // give 700 + 2 + 16 + 4 + 18 = 740, inside 560 … 1200. The height is 420 with rows and 160
    // without.
    resize(std::clamp(tableWidth + m.left() + m.right(), 560, 1200), listed > 0 ? 420 : 160);
}
