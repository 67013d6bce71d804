// What the main window does with its data view: show it, close it, refresh it, and query a time
// range of the shown data set.
#include "uDataChart.h"
#include "uDataChartPrivate.h"
#include "uFilter.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QVBoxLayout>
#include <qcustomplot.h>

// The frame is made only while the caller's pointer is null and is stored back through it; later
// calls only switch the list panel to the given tag.
void ShowDataView(QWidget *host, TDataChartFrm *&frame, int tag, const TLanguage &language,
                  const TChartSettings &settings)
{
    if (!frame) {
        QWidget *parent = host;
        auto *mainWindow = qobject_cast<QMainWindow *>(host);
        // Inside a main window the frame goes into the existing central widget, or becomes the
        // central widget when there is none.
        if (mainWindow && mainWindow->centralWidget())
            parent = mainWindow->centralWidget();
        frame = new TDataChartFrm(language, parent);
        frame->SetChartSettings(settings);
        if (mainWindow && parent == host) {
            mainWindow->setCentralWidget(frame);
        } else if (parent) {
            // A zero-margin vertical layout is added only when the parent has none, so the frame
            // fills it.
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

// A null settings object gives the default chart settings. Every callback keeps the raw pointer,
// so that object must outlive the returned settings; options and limits are read and written
// through it as the chart uses them.
TChartSettings ChartSettingsKeptIn(TPubShareInfo *settings)
{
    TChartSettings chart;
    if (!settings)
        return chart;
    chart.ShowLimitLines = settings->ShowLimitLines;
    chart.ActivationEnergy = settings->MktActivationEnergy;
    chart.UserLimits = [settings](const QString &channel, const QString &key) {
        return settings->UserLimits(channel, key);
    };
    chart.OptionsChanged = [settings](bool showLimitLines, double activationEnergy) {
        settings->ShowLimitLines = showLimitLines;
        settings->MktActivationEnergy = activationEnergy;
    };
    chart.UserLimitsEntered = [settings](const QString &channel, const QString &key, const QString &value) {
        settings->SetUserLimits(channel, key, value);
    };
    return chart;
}

QString ChartName(int langCode)
{
    return ChartText(TChartText::ChartName, langCode);
}

QString RootNodeText(int langCode)
{
    return ChartText(TChartText::RootNode, langCode);
}

// Empty values are dropped first, so a missing reading leaves no double gap, and all-empty input
// gives an empty string.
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

// Returns true only when the user answers the question with 1; the caller's pointer is cleared
// before the frame goes, so nothing reaches the dying frame through it.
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
    // Runs pending events even with no frame, so the replot is painted before the caller goes on.
    QCoreApplication::processEvents();
}

// runDialog lets the caller run the dialog in its own way; without it the dialog runs modally.
void actQueryExecute(QWidget *host, TDataChartFrm *&frame, const TLanguage &language,
                     const std::function<int(TFilterFrm &)> &runDialog)
{
    ShowDataView(host, frame, DataListTag, language);
    TFilterFrm dialog(language, host);
    // Two samples at least: offer the shown data set's span instead of the last day.
    if (frame->GridRowCount() > 3)
        dialog.SetRange(frame->ShownStart, frame->ShownEnd);
    const int result = runDialog ? runDialog(dialog) : dialog.exec();
    // Accepted: the edited bounds, in whole seconds, are stored and the query is applied.
    // Cancelled: the filter is switched off.
    if (result == QDialog::Accepted) {
        frame->FilterStart = dialog.RangeStart();
        frame->FilterEnd = dialog.RangeEnd();
        frame->ApplyQuery();
    } else {
        frame->FilterActive = false;
    }
    RefreshChart(frame);
}
