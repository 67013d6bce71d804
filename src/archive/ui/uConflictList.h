// The list of one logger's conflicts, opened from its count in the Archive view: each sample whose
// time the archive held with other readings when a later download came, with the readings the
// archive keeps and those of the later download, for every channel the logger measures. It is
// handed the rows the view's client read; it reads nothing itself.
#pragma once

#include "uSiteArchive.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>
#include <vector>

class QLabel;
class QTableView;

// The rows of the list: the time, then per channel the reading kept and the later one, then the
// later download's time (its file as the tool tip). A later reading that differs is drawn red.
class TConflictModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TConflictModel(int kind, std::shared_ptr<const std::vector<TArchiveConflict>> conflicts, int langCode,
                   QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<int> FChannels; // TArchiveChannel of the logger's kind, in order
    std::shared_ptr<const std::vector<TArchiveConflict>> FConflicts;
    int FLangCode;
};

class TConflictListFrm : public QDialog
{
    Q_OBJECT
public:
    // logger: the row of the Archive view's list, whose count includes conflicts stored without
    // readings (by downloads archived before the archive kept them).
    TConflictListFrm(const TArchiveLogger &logger, std::shared_ptr<const std::vector<TArchiveConflict>> conflicts,
                     int langCode, QWidget *parent = nullptr);

    const QString &Serial() const { return FSerial; }

    QLabel *lblIntro = nullptr;
    QLabel *lblUnlisted = nullptr; // hidden when every conflict counted is listed
    QTableView *Table = nullptr;
    TConflictModel *Model = nullptr;

private:
    QString FSerial;
};
