// The data sets in a main window's data view tree, for the window tests that wait for a download
// to arrive there.
#pragma once

#include "uDataChart.h"
#include "uMain.h"

#include <QList>
#include <QTreeWidgetItemIterator>

inline QList<TDataSetNode *> DataSets(const TMainFrm &frm)
{
    QList<TDataSetNode *> out;
    if (!frm.DataChartFrm)
        return out;
    for (QTreeWidgetItemIterator it(frm.DataChartFrm->tv1); *it; ++it) {
        if (auto *node = dynamic_cast<TDataSetNode *>(*it))
            out << node;
    }
    return out;
}
