// GB18030 and Big5 through Qt's converters (ICU on Linux).
#include "uExportWriters.h"

#include <QStringDecoder>
#include <QStringEncoder>

std::optional<QByteArray> EncodeChineseCodePage(const QString &text, TExportEncoding encoding)
{
    // Without a converter for this code page the encoder is invalid, and nullopt makes
    // EncodeExportText fall back to UTF-8.
    QStringEncoder encoder(encoding == TExportEncoding::Gb18030 ? "GB18030" : "Big5");
    if (!encoder.isValid())
        return std::nullopt;
    return QByteArray(encoder.encode(text));
}

std::optional<QString> DecodeChineseCodePage(const QByteArray &bytes, TExportEncoding encoding)
{
    // ConvertInitialBom keeps a leading U+FEFF as a character, so the round trip in
    // UnencodableCharacters compares it with what went in instead of dropping it.
    QStringDecoder decoder(encoding == TExportEncoding::Gb18030 ? "GB18030" : "Big5",
                           QStringConverter::Flag::ConvertInitialBom);
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder.decode(bytes));
}
