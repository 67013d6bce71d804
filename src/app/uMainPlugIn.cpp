// The main window's download on plug-in: the View menu's option, the reader's wiring, the status
// line that says which logger was read and the desktop notice while the window is not in front.
#include "uDataChart.h"
#include "uDesktopNotice.h"
#include "uDeviceSetup.h"
#include "uFastOffSet.h"
#include "uHistoryActions.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPlugInReader.h"
#include "uPubShareInfo.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTime>

#include <memory>

void TMainFrm::StartPlugInReader()
{
    if (PlugInReader || !Link || !PubShareInfo)
        return;
    if (!DesktopNotice) {
        // The session bus is reached only when there is something to tell.
        DesktopNotice = [notice = std::shared_ptr<TDesktopNotice>()](const QString &summary,
                                                                     const QString &body) mutable {
            if (!notice)
                notice = std::make_shared<TDesktopNotice>();
            notice->Show(summary, body);
        };
    }
    PlugInReader = new TPlugInReader(Link, this);
    PlugInReader->WindowBusy = [this] { return PlugInWindowBusy(); };
    PlugInReader->Say = [](const QString &text) { ::ShowMessageHint(text, false); };
    connect(PlugInReader, &TPlugInReader::readEnded, this, &TMainFrm::PlugInReadEnded);
    connect(PlugInReader, &TPlugInReader::waitingChanged, this, &TMainFrm::ShowPlugInWaiting);
    // A logger read without anybody at the window is kept whatever the keeping setting: nobody
    // would be there to save it.
    connect(this, &TMainFrm::DataSetHandedOver, this, [this] {
        if (!PlugInReader || PlugInReader->Current().isEmpty() || !DataChartFrm || !DataChartFrm->CurrentNode)
            return;
        TDataSetNode *node = DataChartFrm->CurrentNode;
        if (!node->OnDisk() && KeepDownloads({node}, DownloadKeeping()))
            DataChartFrm->SetCurrentVerification(node->Verification);
    });
    PlugInReader->SetOn(PubShareInfo->DownloadOnPlugIn);
}

void TMainFrm::actPlugInReadToggled(bool on)
{
    if (!PubShareInfo)
        return;
    PubShareInfo->DownloadOnPlugIn = on;
    if (PlugInReader)
        PlugInReader->SetOn(on);
}

bool TMainFrm::PlugInWindowBusy() const
{
    // A message, a question or a dialog waits for the user; the setup and calibration windows
    // talk to the connected logger.
    return QApplication::activeModalWidget() || FSetupFrm || FFastOffsetFrm || ActionsSuspended();
}

void TMainFrm::PlugInReadEnded(const TPlugInRead &read, bool ok)
{
    const int lang = LangCode();
    const QString at = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    const QString name = read.Name.isEmpty() ? QStringLiteral("-") : read.Name;
    const QString serial = read.Serial.isEmpty() ? QStringLiteral("-") : read.Serial;
    FPlugInLine = ok ? PlugInText(TPlugInText::Read, lang).arg(name, serial).arg(read.Samples).arg(at)
                     : PlugInText(TPlugInText::NotRead, lang).arg(read.Port, at);
    ShowPlugInWaiting(PlugInReader ? int(PlugInReader->Waiting().size()) : 0);
    if (ok && read.Samples > 0 && !isActiveWindow() && DesktopNotice)
        DesktopNotice(PlugInText(TPlugInText::NoticeTitle, lang),
                      PlugInText(TPlugInText::NoticeBody, lang).arg(name, serial).arg(read.Samples));
}

void TMainFrm::ShowPlugInWaiting(int count)
{
    QStringList parts;
    if (!FPlugInLine.isEmpty())
        parts << FPlugInLine;
    if (count > 0)
        parts << PlugInText(TPlugInText::Waiting, LangCode()).arg(count);
    const QString text = parts.join(QStringLiteral("   "));
    staPlugInHint->SetText(text);
    staPlugInHint->setVisible(!text.isEmpty());
}
