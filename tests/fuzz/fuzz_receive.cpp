// The link's receive handler fed arbitrary bytes in random bursts, through the port seam, for
// every kind of request. Byte 0 picks the request, byte 1 seeds the burst sizes and the moments
// at which the answer timer fires between bursts; the rest are the bytes from the "logger".
// Only the link's public interface is used: open through the test port, send, receive, tick.
#include "FuzzCheck.h"
#include "support/FakePort.h"
#include "support/RecordingLinkView.h"
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

namespace {

QCoreApplication *App = nullptr;

void Send(TKV615Link &link, int which)
{
    switch (which % 11) {
    case 0:
        link.DoHandshake();
        break;
    case 1:
        link.DoReadInfo();
        break;
    case 2:
        link.DoSyncTime();
        break;
    case 3:
        link.DoReadCurrent();
        break;
    case 4:
        link.DoWriteUserOffset(0.5, -1.0, 2.0);
        break;
    case 5:
        link.DoWriteFactoryOffset(0.5, -1.0, 2.0);
        break;
    case 6:
        link.DoDeleteRecords();
        break;
    case 7:
        link.DoDownload();
        break;
    case 8:
        link.DoDisconnect();
        break;
    case 9:
        link.DoWriteSetup(QStringLiteral("ROOM1"), QStringLiteral("60"), false, 0, QStringLiteral("0"),
                          QStringLiteral("60"), QStringLiteral("-20"), QStringLiteral("80"), QStringLiteral("20"));
        break;
    default:
        link.DoRestoreFactory();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    App = new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kv615.*=false"));
    // Settings and texts from a folder without files: defaults, nothing written back.
    PubShareInfo = new TPubShareInfo(QDir::tempPath() + QStringLiteral("/kv615-fuzz-none"));
    LangIniObj = new TLangIniObj(QStringLiteral("/nonexistent/kv615-fuzz.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Past the largest real answer the bytes only repeat what the size bound already covers.
    if (size > 800000)
        return 0;
    const int which = data[0];
    TFuzzSplitter split(data[1]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    RecordingLinkView view;
    FakePort port;
    {
        TKV615Link link(&view, TLanguage{2052, LangIniObj});
        view.attach(&link);
        link.SetSetupSession((which & 0x80) != 0);
        link.PresenceTest = [](const QString &) { return true; };
        link.PortName = QStringLiteral("/dev/fuzz");
        link.SetTestPort(&port);
        link.OpenPort();
        link.SetConnected(true);
        link.ClearReplyWait();
        Send(link, which);

        qsizetype at = 0;
        while (at < bytes.size()) {
            const int burst = split.Size((split.Next() & 3) == 0 ? 4096 : 64);
            link.ComPort1RxChar(bytes.mid(at, burst));
            at += burst;
            // Now and then the silence after a burst is long enough to end the answer.
            if ((split.Next() & 15) == 0)
                link.tmr1Timer();
        }
        link.tmr1Timer();
        // A resend may have gone out; its answer never comes.
        link.tmr1Timer();
        link.tmr1Timer();
        FUZZ_CHECK(link.RetryCount >= 0 && link.RetryCount <= 2);
        for (const TAnalyRec &set : view.dataSets) {
            FUZZ_CHECK(set.Count == set.Values.size());
            FUZZ_CHECK(set.Values.size() <= 65535);
        }
    }
    return 0;
}
