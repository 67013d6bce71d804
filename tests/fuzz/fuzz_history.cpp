// The history file reader on arbitrary bytes, and what a conversion does with a file it accepts:
// the refusal of samples that cannot be shown, the table, both export layouts, and encoding the
// record again (which must read back to the same record).
#include "FuzzCheck.h"
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uHistoryFile.h"
#include "uLangIniObj.h"

#include <QBuffer>
#include <QByteArray>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TAnalyRec rec;
    QString error;
    if (!DecodeHistory(bytes, rec, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    // The file holds what it announces: 196 bytes besides the samples, 2 fewer when the header
    // asks for 2-byte length prefixes.
    const int prefix = TQDDynamic::OptionsFromFlags(uint8_t(bytes[1])) & qdoWordLengths ? 2 : 4;
    FUZZ_CHECK(192 + prefix + 48 * qint64(rec.Values.size()) <= bytes.size());
    FUZZ_CHECK(rec.LoggerName.toUtf8().size() <= 10 * 3);

    const QByteArray again = EncodeHistory(rec);
    TAnalyRec back;
    FUZZ_CHECK(DecodeHistory(again, back));
    FUZZ_CHECK(back.Values.size() == rec.Values.size());
    FUZZ_CHECK(rec.Values.isEmpty() ||
               std::memcmp(back.Values.constData(), rec.Values.constData(), size_t(rec.Values.size()) * 48) == 0);
    FUZZ_CHECK(EncodeHistory(back) == again);

    if (!UnshowableSample(rec).isEmpty())
        return 0; // refused whole, as convert and Open do
    const TShownSamples shown = FillShownSamples(rec);
    FUZZ_CHECK(shown.Complete);
    FUZZ_CHECK(shown.Count() == rec.Values.size());
    static const TLangIniObj lang(QStringLiteral("/nonexistent/kv615-fuzz.ini"));
    const TSampleTable table(SampleTableHeader(1033, lang), shown);
    for (TExportKind kind : {TExportKind::Csv, TExportKind::Txt}) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        FUZZ_CHECK(WriteExport(buffer, table, kind));
        FUZZ_CHECK(out.count("\r\n") == rec.Values.size() + 2);
        // Every date cell is a real "yyyy-MM-dd hh:mm:ss" date.
        FUZZ_CHECK(!out.contains("-/") && !out.contains("*"));
    }
    return 0;
}
