// Signing a report in the main window as a user does: a data set in the data view, File › Sign
// report, the dialog filled in by keys and clicks, the file chosen in the save dialog. For the
// window's tests of signed reports and their pictures.
#pragma once

#include "support/DecodedSample.h"
#include "uDataChart.h"
#include "uDownloadRecord.h"
#include "uFileDialogs.h"
#include "uMain.h"
#include "uReportData.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// A fridge logger's day, a sample every 10 minutes, with its download record.
inline void ShowFridgeDownload(TMainFrm &frm, const QString &serial)
{
    frm.ShowDataView(0);
    TAnalyRec r;
    r.LoggerName = QStringLiteral("FRIDGE-A");
    r.DeviceKind = KindTempHumidity;
    const double start = EncodeDateTime(2025, 3, 5, 0, 0, 0);
    for (int i = 0; i < 144; ++i) {
        const int tenths = 50 + int(std::lround(15 * std::sin(i / 11.0))) + (i >= 60 && i < 63 ? 40 : 0);
        const int rh = 550 + int(std::lround(50 * std::sin(i / 17.0)));
        r.Values << DecodedSample(start + i * 600 / 86400.0, tenths, rh);
    }
    r.Count = int(r.Values.size());
    frm.DataChartFrm->AddDataSet(r, QStringLiteral("FRIDGE-A_20250305_235000.log"));
    TInterrupt info;
    info.UserName = r.LoggerName;
    info.DevType = KindTempHumidity;
    info.IDSerial = serial;
    info.LogInterval = 600;
    info.CH1High = 8;
    info.CH1Low = 2;
    info.CH2High = 70;
    info.CH2Low = 20;
    TVerificationResult fresh;
    fresh.Record = MakeDownloadRecord(info, r.Count, QByteArray(), QDateTime(QDate(2025, 3, 5), QTime(23, 50, 0)));
    fresh.Record->Sha256.clear();
    frm.DataChartFrm->SetCurrentVerification(fresh);
}

// Runs File › Sign report with the name and meaning typed and chosen in its dialog (cancelled
// when name is empty) and pdf chosen in the save dialog. True when the dialog was met.
inline bool SignReportInWindow(TMainFrm &frm, const QString &name, TSignMeaning meaning, const QString &pdf)
{
    SetFileDialogPresenter([pdf](const TFileDialogRequest &) {
        return std::optional<TFileChoice>(TFileChoice{pdf, 1});
    });
    bool met = false;
    QTimer::singleShot(0, &frm, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("SignReportDialog"))
            return;
        met = true;
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        if (name.isEmpty()) {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            return;
        }
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edtSigner"));
        edit->selectAll();
        QTest::keyClicks(edit, name);
        auto *box = dialog->findChild<QComboBox *>(QStringLiteral("cmbMeaning"));
        box->setCurrentIndex(box->findData(int(meaning)));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    frm.actSignReport->trigger();
    SetFileDialogPresenter({});
    return met;
}

inline QString FileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

} // namespace
