// INI reading and writing on top of SimpleIni. This is the one translation unit that compiles the
// SimpleIni implementation; everything else goes through TIniFile.
#include "uIniFile.h"

#include "uKV615Types.h"
#include "uSafeFile.h"
#include "uTextTable.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

struct TIniFile::TImpl
{
    // Case-insensitive section and key names; one value per key (a repeated key keeps the last).
    CSimpleIniA Ini{true /*UTF-8*/, false /*multi-key*/, false /*multi-line*/};

    TImpl() { Ini.SetSpaces(false); }
};

TIniFile::TIniFile() : d(std::make_unique<TImpl>()) {}

TIniFile::~TIniFile() = default;

namespace {

// The writer never adds a byte-order mark, but an editor may add one at every save, and files
// joined together carry theirs inside. SimpleIni skips only the one at the very start; any other
// would become part of its line, so a section head behind it would be lost, and the first key of
// a file would lose one mark at every save. Marks at the start of a line (after blanks) are
// therefore no part of it.
QByteArray WithoutLineStartMarks(const QByteArray &text)
{
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    if (!text.contains(Bom))
        return text;
    const QByteArrayView in(text);
    QByteArray out;
    out.reserve(text.size());
    bool lineStart = true;
    for (qsizetype i = 0; i < in.size();) {
        const char c = in.at(i);
        if (lineStart && in.sliced(i).startsWith(Bom)) {
            i += 3;
            continue;
        }
        if (c != ' ' && c != '\t')
            lineStart = c == '\n' || c == '\r';
        out += c;
        ++i;
    }
    return out;
}

struct TIgnoredIni
{
    QString File;
    bool TooLarge = false; // else not a regular file
};

QList<TIgnoredIni> &IgnoredFiles()
{
    static QList<TIgnoredIni> files;
    return files;
}

} // namespace

bool TIniFile::LoadFromFile(const QString &fileName)
{
    d->Ini.Reset();
    m_ignored = false;
    // Read as every file of bounded size is (a FIFO or a device is never opened to wait or to
    // read without end); a file that is there but cannot be read gives the defaults unsaid.
    QByteArray text;
    QString why;
    if (ReadRegularFile(fileName, MaxFileSize, text, why) == TFileRead::Read) {
        LoadFromText(text);
        return true;
    }
    const bool tooLarge = why == LargerThanText(MaxFileSize);
    if (tooLarge || why == QLatin1String("not a regular file")) {
        IgnoredFiles().append({fileName, tooLarge});
        m_ignored = true;
        qWarning("ignored %s: %s", qPrintable(fileName), qPrintable(why));
    }
    return false;
}

QStringList TIniFile::TakeIgnoredFiles(int langCode)
{
    enum class TId
    {
        TooLarge,
        NotRegular
    };
    // %1: the ignored file.
    static const TTextRow<TId> rows[] = {
        {TId::TooLarge, "已忽略文件 %1：文件大于 1 MB，使用默认设置", "已忽略檔案 %1：檔案大於 1 MB，使用預設設定",
         "Ignored %1: the file is larger than 1 MB; the defaults are used"},
        {TId::NotRegular, "已忽略文件 %1：不是普通文件，使用默认设置", "已忽略檔案 %1：不是一般檔案，使用預設設定",
         "Ignored %1: not a regular file; the defaults are used"},
    };
    QStringList out;
    for (const TIgnoredIni &f : std::as_const(IgnoredFiles()))
        out << PickText(rows, f.TooLarge ? TId::TooLarge : TId::NotRegular, langCode).arg(f.File);
    IgnoredFiles().clear();
    return out;
}

void TIniFile::LoadFromText(const QByteArray &utf8Text)
{
    d->Ini.Reset();
    const QByteArray text = WithoutLineStartMarks(utf8Text);
    d->Ini.LoadData(text.constData(), size_t(text.size()));
    // A "[" without its "]" on the same line makes SimpleIni run the section name on over the
    // following lines. Written back, such a name gains a line at every save, so a damaged file
    // would grow each time the program ends. No reader of the program can name such a section:
    // it is dropped with the lines it swallowed.
    CSimpleIniA::TNamesDepend sections;
    d->Ini.GetAllSections(sections);
    std::vector<std::string> broken;
    for (const CSimpleIniA::Entry &section : sections) {
        if (std::strpbrk(section.pItem, "\r\n"))
            broken.emplace_back(section.pItem);
    }
    for (const std::string &name : broken)
        d->Ini.Delete(name.c_str(), nullptr);
}

bool TIniFile::ValueExists(const char *section, const char *key) const
{
    return d->Ini.GetValue(section, key, nullptr) != nullptr;
}

std::optional<QString> TIniFile::ReadValue(const char *section, const char *key) const
{
    const char *value = d->Ini.GetValue(section, key, nullptr);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value).trimmed();
}

QString TIniFile::ReadString(const char *section, const char *key, const QString &def) const
{
    return ReadValue(section, key).value_or(def);
}

int TIniFile::ReadInteger(const char *section, const char *key, int def) const
{
    const std::optional<QString> text = ReadValue(section, key);
    return text ? TextToIntOrDefault(*text, def) : def;
}

double TIniFile::ReadFloat(const char *section, const char *key, double def) const
{
    const std::optional<QString> text = ReadValue(section, key);
    if (!text)
        return def;
    bool ok = false;
    const double value = TextToFloatOrZero(*text, &ok);
    return ok ? value : def;
}

double TIniFile::ReadDateTime(const char *section, const char *key, double def) const
{
    const std::optional<QString> text = ReadValue(section, key);
    double value = 0;
    return text && TextToDateTime(*text, value) ? value : def;
}

void TIniFile::WriteString(const char *section, const char *key, const QString &value)
{
    // A line break inside a value would end the line and turn the rest into a key of its own.
    QString oneLine = value;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    d->Ini.SetValue(section, key, oneLine.toUtf8().constData());
}

void TIniFile::WriteInteger(const char *section, const char *key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteFloat(const char *section, const char *key, double value)
{
    WriteString(section, key, FloatToText(value));
}

void TIniFile::WriteDateTime(const char *section, const char *key, double value)
{
    WriteString(section, key, DateTimeToText(value));
}

QByteArray TIniFile::ToText() const
{
    std::string text;
    d->Ini.Save(text, false /*no byte-order mark*/);
    // The same bytes on every platform: SimpleIni ends lines with CR LF when built for Windows,
    // LF elsewhere (and writes no CR of its own otherwise).
    return QByteArray::fromStdString(text).replace("\r\n", "\n");
}

bool TIniFile::SaveToFile(const QString &fileName, QString *error, QString *reason) const
{
    // Written beside the target and renamed over it, so a failed write never leaves half a file.
    // Where only the file itself is writable (not its folder), it is rewritten in place.
    const QByteArray text = ToText();
    TSafeFile file(fileName);
    bool ok = false;
    QString why;
    if (file.Open()) {
        ok = file.Device().write(text) == text.size() && file.Commit(true);
        why = file.ErrorString();
    } else if (PathIsFile(fileName)) {
        QFile direct(fileName);
        ok = direct.open(QIODevice::WriteOnly | QIODevice::Truncate) && direct.write(text) == text.size() &&
             direct.flush();
        why = direct.errorString();
    } else {
        why = file.ErrorString();
    }
    if (!ok && error)
        *error = QStringLiteral("Unable to write to %1").arg(fileName);
    if (!ok && reason)
        *reason = why;
    return ok;
}

QString TIniFile::FloatToText(double value)
{
    // A value that is no number cannot be read back as one; its reader would take the default.
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString TIniFile::DateTimeToText(double value)
{
    return FormatDateTimeText(value);
}

bool TIniFile::TextToDateTime(const QString &text, double &out)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    auto part = [&m](int i) { return m.captured(i).isEmpty() ? 0 : m.captured(i).toInt(); };
    return TryEncodeDateTime(part(1), part(2), part(3), part(4), part(5), part(6), 0, out);
}
