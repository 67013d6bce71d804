// The data view's excursion summary under the chart (limits, excursions per channel, mean kinetic
// temperature, the history file's verification) and the dashed limit lines on the chart.
#pragma once

#include "uReportData.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QCustomPlot;
class QCPItemStraightLine;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TExcursionPanel : public QWidget
{
    Q_OBJECT
public:
    // Starts empty, with its captions in the language, the limit lines on and the usual activation
    // energy; the data view sets what it was handed.
    explicit TExcursionPanel(int langCode, QWidget *parent = nullptr);

    QLabel *lblSummary = nullptr;
    QCheckBox *chkLimitLines = nullptr;
    QLabel *lblDeltaH = nullptr;
    QDoubleSpinBox *edtDeltaH = nullptr;
    QPushButton *btnLimits = nullptr;

    // Shows the figures in the language.
    void ShowFigures(const TReportFigures &figures, int langCode);
    void Clear(int langCode);
    // The summary as plain text (for tests and accessibility).
    QString SummaryText() const;

Q_SIGNALS:
    void limitLinesToggled(bool on);
    void activationEnergyChanged(double kJ);
    void limitsRequested();

private:
    void ApplyTexts(int langCode);
};

// Four dashed horizontal lines on the chart's left axis: the temperature limits in the °C
// series' red, the humidity limits in the %RH series' green.
class TLimitLines
{
public:
    explicit TLimitLines(QCustomPlot *chart);
    void Show(const TReportLimits &limits, bool humidity, bool visible);
    bool Visible() const { return FVisible; }
    // Lines currently drawn (for tests): value on the left axis of each visible line.
    QList<double> DrawnValues() const;

private:
    QCPItemStraightLine *FTempHigh, *FTempLow, *FRhHigh, *FRhLow;
    bool FVisible = true;
};

// Asks for the limits of a logger without a download record. Empty channels stay unset.
class TLimitsDialog : public QDialog
{
    Q_OBJECT
public:
    TLimitsDialog(const TReportLimits &current, bool humidity, int langCode, QWidget *parent = nullptr);
    QCheckBox *chkTemp = nullptr, *chkRh = nullptr;
    QSpinBox *edtTHigh = nullptr, *edtTLow = nullptr, *edtRhHigh = nullptr, *edtRhLow = nullptr;
    TReportLimits Limits() const;
};
