// Every answer parser on arbitrary bytes: as the receive handler hands them over (wire text of
// the bytes) and as hand-made text (the bytes themselves as characters). A good download answer
// is decoded for each logger kind.
#include "FuzzCheck.h"
#include "uComPortBasic.h"
#include "uSysFunc.h"

#include <QByteArray>
#include <QString>

namespace {

void RunParsers(const QString &text)
{
    using Parser = bool (TComPortCmd::*)();
    for (Parser p :
         {&TComPortCmd::ParseAck, &TComPortCmd::ParseHandshake, &TComPortCmd::ParseInfo, &TComPortCmd::ParseCurrent}) {
        TComPortCmd cmd;
        cmd.RecvText = text;
        if (!(cmd.*p)())
            FUZZ_CHECK(cmd.RecvText.isEmpty()); // a rejected answer is emptied
        FUZZ_CHECK(cmd.Info.UserName.size() <= 10);
    }
    TComPortCmd cmd;
    cmd.RecvText = text;
    if (!cmd.ParseDownload()) {
        FUZZ_CHECK(cmd.RecCount == 0);
        return;
    }
    FUZZ_CHECK(cmd.RecCount >= 0 && cmd.RecCount <= 65535);
    for (int kind : {0, 1, 2, 7}) {
        cmd.DecodeRecords(kind);
        FUZZ_CHECK(cmd.DownData.Count == cmd.DownData.Values.size());
        FUZZ_CHECK(cmd.DownData.Count <= cmd.RecCount);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    RunParsers(BytesToHexText(bytes));
    RunParsers(QString::fromLatin1(bytes));
    return 0;
}
