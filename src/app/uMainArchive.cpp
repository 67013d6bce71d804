// The main window's Archive view: a tab beside the data view's, and the way an archive range
// reaches the data view as a data set.
#include "uArchiveTexts.h"
#include "uArchiveView.h"
#include "uDataChart.h"
#include "uMain.h"

#include <QTabWidget>
#include <QVBoxLayout>

void TMainFrm::ShowArchiveView()
{
    if (!ArchiveViewFrm) {
        // The client area becomes two tabs; the data view, when it exists, moves into the first.
        QWidget *client = centralWidget();
        if (!client->layout()) {
            auto *layout = new QVBoxLayout(client);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        ClientTabs = new QTabWidget(client);
        ClientTabs->setObjectName(QStringLiteral("ClientTabs"));
        ClientTabs->setDocumentMode(true);
        auto *dataPage = new QWidget;
        dataPage->setObjectName(QStringLiteral("DataPage"));
        auto *dataLayout = new QVBoxLayout(dataPage);
        dataLayout->setContentsMargins(0, 0, 0, 0);
        if (DataChartFrm) {
            client->layout()->removeWidget(DataChartFrm);
            dataLayout->addWidget(DataChartFrm);
        }
        const int lang = LangCode();
        ClientTabs->addTab(dataPage, ArchiveText(TArchiveText::DataTab, lang));
        ArchiveViewFrm = new TArchiveViewFrm(Language(), WindowArchiveName());
        ClientTabs->addTab(ArchiveViewFrm, ArchiveText(TArchiveText::Tab, lang));
        client->layout()->addWidget(ClientTabs);
        ClientTabs->setFont(font());
        connect(ArchiveViewFrm, &TArchiveViewFrm::openRangeRequested, this, &TMainFrm::OpenArchiveRange);
        ArchiveViewFrm->Refresh();
    }
    ClientTabs->setCurrentWidget(ArchiveViewFrm);
}

void TMainFrm::OpenArchiveRange(const TAnalyRec &record, const QString &name, const QStringList &notes)
{
    ShowDataView(0);
    if (!DataChartFrm)
        return;
    DataChartFrm->AddDataSet(record, name);
    if (DataChartFrm->CurrentNode)
        DataChartFrm->CurrentNode->ReportNotes = notes;
    UpdateDataActions();
}
