// GB18030 and Big5 through the system's code pages (54936 and 950): Qt for Windows is built
// without ICU, and its own converters know only the Unicode forms.
#include "uExportWriters.h"

#include <windows.h>

namespace {

UINT CodePage(TExportEncoding encoding)
{
    if (encoding == TExportEncoding::Big5)
        return 950;
    // GB18030 where the system has it (Windows; wine 8 lacks it), else GBK, whose characters GB18030
    // writes with the same bytes: a character beyond GBK then does not come back from its bytes,
    // and UnencodableCharacters refuses the export instead of writing it wrong.
    static const UINT gb = ::IsValidCodePage(54936) ? 54936 : 936;
    return gb;
}

} // namespace

std::optional<QByteArray> EncodeChineseCodePage(const QString &text, TExportEncoding encoding)
{
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = int(text.size());
    const int size = ::WideCharToMultiByte(CodePage(encoding), 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    ::WideCharToMultiByte(CodePage(encoding), 0, wide, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::optional<QString> DecodeChineseCodePage(const QByteArray &bytes, TExportEncoding encoding)
{
    if (bytes.isEmpty())
        return QString();
    const int size = ::MultiByteToWideChar(CodePage(encoding), 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QString text(size, Qt::Uninitialized);
    ::MultiByteToWideChar(CodePage(encoding), 0, bytes.constData(), int(bytes.size()),
                          reinterpret_cast<wchar_t *>(text.data()), size);
    return text;
}
