// The data view's excursion panel and limit lines, tied to the shown data set: the limits entered
// by the user, the activation energy of the mean kinetic temperature, and the verification icon.
#include "uDataChart.h"
#include "uExcursionView.h"

#include <QBoxLayout>
#include <QDir>
#include <QSignalBlocker>
#include <QStyle>
#include <qcustomplot.h>

void TDataChartFrm::BuildExcursionPanel()
{
    ExcursionPanel = new TExcursionPanel(FLanguage.Code, pnl2);
    if (auto *box = qobject_cast<QBoxLayout *>(pnl2->layout()))
        box->addWidget(ExcursionPanel);
    FLimitLines = new TLimitLines(Chart1);
    connect(ExcursionPanel, &TExcursionPanel::limitLinesToggled, this, [this](bool on) {
        FChartSettings.ShowLimitLines = on;
        if (FChartSettings.OptionsChanged)
            FChartSettings.OptionsChanged(on, FChartSettings.ActivationEnergy);
        UpdateExcursionSummary();
        Chart1->replot();
    });
    connect(ExcursionPanel, &TExcursionPanel::activationEnergyChanged, this, [this](double kJ) {
        FChartSettings.ActivationEnergy = kJ;
        if (FChartSettings.OptionsChanged)
            FChartSettings.OptionsChanged(FChartSettings.ShowLimitLines, kJ);
        UpdateExcursionSummary();
    });
    connect(ExcursionPanel, &TExcursionPanel::limitsRequested, this, [this] {
        if (!CurrentNode)
            return;
        TLimitsDialog dialog(CurrentLimits(), HasHumidity(CurrentNode->Record.DeviceKind), FLanguage.Code, this);
        if (dialog.exec() != QDialog::Accepted || !FChartSettings.UserLimitsEntered)
            return;
        const TReportLimits l = dialog.Limits();
        const QString key = CurrentLimitsKey();
        FChartSettings.UserLimitsEntered(QStringLiteral("T"), key,
                                         l.Temperature ? LimitsText(*l.Temperature) : QString());
        FChartSettings.UserLimitsEntered(QStringLiteral("RH"), key, l.Humidity ? LimitsText(*l.Humidity) : QString());
        UpdateExcursionSummary();
        Chart1->replot();
    });
}

QString TDataChartFrm::CurrentLimitsKey() const
{
    // A range is one logger's: its limits are kept under its serial, as kv615ctl reads them.
    if (CurrentNode->ReportRange) {
        TDownloadRecord serial;
        serial.IDSerial = CurrentNode->ReportRange->Serial;
        return LimitsKey(serial, CurrentNode->Record.LoggerName);
    }
    return LimitsKey(CurrentNode->Verification.Record, CurrentNode->Record.LoggerName);
}

TReportLimits TDataChartFrm::CurrentLimits() const
{
    if (!CurrentNode)
        return {};
    // The user's limits are offered to ChooseLimits always: it takes them whenever the record
    // gives none (no record, a damaged one, or limits never set: high not above low).
    std::optional<TChannelLimits> t, h;
    if (FChartSettings.UserLimits) {
        const QString key = CurrentLimitsKey();
        t = LimitsFromText(FChartSettings.UserLimits(QStringLiteral("T"), key));
        h = LimitsFromText(FChartSettings.UserLimits(QStringLiteral("RH"), key));
    }
    if (CurrentNode->ReportRange)
        return ChooseLimits(*CurrentNode->ReportRange, t, h);
    return ChooseLimits(CurrentNode->Verification.Record, t, h);
}

TReportFigures TDataChartFrm::CurrentFigures() const
{
    if (!CurrentNode)
        return {};
    TReportFigures figures = BuildReportFigures(CurrentNode->Record, Shown, CurrentName, CurrentNode->Verification,
                                                CurrentLimits(), FChartSettings.ActivationEnergy);
    if (CurrentNode->ReportRange)
        SetReportRange(figures, *CurrentNode->ReportRange);
    return figures;
}

void TDataChartFrm::UpdateExcursionSummary()
{
    if (!ExcursionPanel)
        return;
    const bool visible = FChartSettings.ShowLimitLines;
    if (!CurrentNode) {
        ExcursionPanel->Clear(FLanguage.Code);
        FLimitLines->Show({}, false, visible);
        return;
    }
    const TReportFigures f = CurrentFigures();
    ExcursionPanel->ShowFigures(f, FLanguage.Code);
    FLimitLines->Show(f.Limits, HasHumidity(f.Record.DeviceKind), visible);
}

void TDataChartFrm::SetChartSettings(const TChartSettings &settings)
{
    FChartSettings = settings;
    // The panel shows what was handed in; that is no change of the user's to tell back.
    {
        const QSignalBlocker lines(ExcursionPanel->chkLimitLines);
        const QSignalBlocker energy(ExcursionPanel->edtDeltaH);
        ExcursionPanel->chkLimitLines->setChecked(settings.ShowLimitLines);
        ExcursionPanel->edtDeltaH->setValue(settings.ActivationEnergy);
    }
    UpdateExcursionSummary();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TDataChartFrm::SetLimitLinesVisible(bool visible)
{
    ExcursionPanel->chkLimitLines->setChecked(visible);
}

bool TDataChartFrm::LimitLinesVisible() const
{
    return FLimitLines && !FLimitLines->DrawnValues().isEmpty();
}

void TDataChartFrm::SetCurrentRange(const TReportRange &range)
{
    if (!CurrentNode)
        return;
    CurrentNode->ReportRange = range;
    UpdateExcursionSummary();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TDataChartFrm::SetCurrentVerification(const TVerificationResult &verification)
{
    if (!CurrentNode)
        return;
    CurrentNode->Verification = verification;
    // Only a history file can be verified or changed; a fresh download keeps the data-set icon.
    const bool fromFile = !verification.ActualSha256.isEmpty();
    if (fromFile) {
        QStyle *st = style();
        const QStyle::StandardPixmap icon =
            verification.State == TVerification::Verified ? QStyle::SP_DialogApplyButton
            : verification.State == TVerification::Changed || verification.State == TVerification::Damaged
                ? QStyle::SP_MessageBoxWarning
                : QStyle::SP_MessageBoxQuestion;
        CurrentNode->setIcon(0, st->standardIcon(icon));
        // The tool tip also says where the file is, as it does for a data set that is not verified.
        QString tip = VerificationText(verification.State, FLanguage.Code);
        if (!CurrentNode->FilePath.isEmpty())
            tip += QLatin1Char('\n') + QDir::toNativeSeparators(CurrentNode->FilePath);
        CurrentNode->setToolTip(0, tip);
    }
    UpdateExcursionSummary();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}
