// Test view of the link: records what the link shows and does to the screen, answers questions
// with a chosen result, and plays a device setup dialog: while the link's setup session is open
// it takes the link's answers into its fields, and its buttons call the link's senders.
//
//     RecordingLinkView view;
//     TKV615Link link(&view, TLanguage{1033, LangIniObj});
//     view.attach(&link);
//     ...
//     QCOMPARE(view.messages(), QStringList{LangIniObj->CmdFail});
#pragma once

#include "uKV615Link.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class RecordingLinkView : public IKV615LinkView
{
public:
    TKV615Link *link = nullptr;

    // Listens to the link's answers as a setup dialog and a calibration window would.
    void attach(TKV615Link *l)
    {
        link = l;
        QObject::connect(l, &TKV615Link::InfoRead, l, [this](const TInterrupt &info) {
            if (!link->SetupSession())
                return;
            ++setupFills;
            userName = info.UserName;
        });
        QObject::connect(l, &TKV615Link::CurrentRead, l, [this](const TInterrupt &) {
            if (link->SetupSession())
                ++currentFills;
            ++calibrationFills;
        });
        QObject::connect(l, &TKV615Link::ReleasedAfterRestore, l, [this] {
            if (!link->SetupSession())
                return;
            link->SetSetupSession(false);
            events << QStringLiteral("close-setup");
        });
    }

    // Every call in order, as "kind:detail".
    QStringList events;
    // The answer to every modal message (1 OK, 2 Cancel).
    int messageAnswer = 1;
    // The port dialog's answer.
    std::optional<QString> portChoice;
    QStringList portDialogNames;

    // The played setup dialog's fields.
    QString userName = QStringLiteral("ROOM1");
    QString productModel = QStringLiteral("R7052");
    QString interval = QStringLiteral("60");
    bool loop = false;
    int startModel = 0;
    QString delay = QStringLiteral("0");
    QString t1High = QStringLiteral("60"), t1Low = QStringLiteral("-20");
    QString t2High = QStringLiteral("80"), t2Low = QStringLiteral("20");
    int setupFills = 0;
    int currentFills = 0;
    int calibrationFills = 0;

    bool connected = false;
    bool connEnabled = true;
    int updateActionsCalls = 0;
    bool suspended = false;
    bool busy = false;
    bool hintShown = false;
    QList<TAnalyRec> dataSets;

    QStringList messages() const { return filtered(QStringLiteral("msg:")); }
    QStringList hints() const { return filtered(QStringLiteral("hint:")); }
    int count(const QString &event) const { return int(events.count(event)); }

    int ShowMessageHint(const QString &text, bool showCancel) override
    {
        events << QStringLiteral("msg:") + text;
        if (showCancel)
            events << QStringLiteral("question");
        return messageAnswer;
    }
    void ShowHintWindow(const QString &text) override
    {
        hintShown = true;
        events << QStringLiteral("hint:") + text;
    }
    void ShowProgressWindow(const QString &text, int position) override
    {
        hintShown = true;
        events << QStringLiteral("progress:%1:%2").arg(text).arg(position);
    }
    void CloseHintWindow() override
    {
        hintShown = false;
        events << QStringLiteral("close-hint");
    }
    void ShowBusyCursor() override
    {
        busy = true;
        events << QStringLiteral("busy");
    }
    void RestoreCursor() override
    {
        busy = false;
        events << QStringLiteral("cursor");
    }
    void ProcessPendingEvents() override {}
    void PortOpened(const QString &portName) override { events << QStringLiteral("opened:") + portName; }
    void PortClosed() override { events << QStringLiteral("closed"); }
    void UpdateActions(bool c, bool enabled) override
    {
        connected = c;
        connEnabled = enabled;
        ++updateActionsCalls;
        events << QStringLiteral("actions:%1:%2").arg(int(c)).arg(int(enabled));
    }
    void SetActionsSuspended(bool s) override
    {
        suspended = s;
        events << QStringLiteral("suspended:%1").arg(int(s));
    }
    std::optional<QString> SelectPort(const QStringList &names) override
    {
        portDialogNames = names;
        events << QStringLiteral("select-port");
        return portChoice;
    }
    // The played dialog's buttons.
    void PressSetupRead()
    {
        events << QStringLiteral("press:read");
        link->DoReadInfo();
    }
    bool PressSetupWrite()
    {
        events << QStringLiteral("press:write");
        return link->DoWriteSetup(userName, interval, loop, startModel, delay, t1High, t1Low, t2High, t2Low);
    }
    // The production chain's settings step: the product model becomes the name, then Write.
    bool WriteSettingsAsModel()
    {
        userName = productModel;
        return PressSetupWrite();
    }
    // The played dialog that starts the production chain; the chain ends when it is destroyed.
    std::unique_ptr<QObject> setupDialog = std::make_unique<QObject>();
    bool PressFactoryReset()
    {
        return link->DoFactoryOneKey(setupDialog.get(), [this] { return WriteSettingsAsModel(); });
    }
    void AddDownloadedDataSet(const TAnalyRec &data) override
    {
        dataSets.append(data);
        events << QStringLiteral("dataset:%1").arg(data.Values.size());
        CloseHintWindow();
    }

private:
    QStringList filtered(const QString &prefix) const
    {
        QStringList out;
        for (const QString &e : events) {
            if (e.startsWith(prefix))
                out << e.mid(prefix.size());
        }
        return out;
    }
};
