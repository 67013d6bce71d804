// INI reading and writing on top of SimpleIni. This is the one translation unit that compiles the
// SimpleIni implementation; everything else goes through TIniFile.
#include "uIniFile.h"

#include "uKV615Types.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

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

bool TIniFile::LoadFromFile(const QString &fileName)
{
    d->Ini.Reset();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    LoadFromText(file.readAll());
    return file.error() == QFileDevice::NoError;
}

void TIniFile::LoadFromText(const QByteArray &utf8Text)
{
    d->Ini.Reset();
    // SimpleIni consumes a UTF-8 byte-order mark itself; the writer never adds one.
    d->Ini.LoadData(utf8Text.constData(), size_t(utf8Text.size()));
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
    return QByteArray::fromStdString(text);
}

bool TIniFile::SaveToFile(const QString &fileName, QString *error, QString *reason) const
{
    // Written beside the target and renamed over it, so a failed write never leaves half a file.
    // Where only the file itself is writable (not its folder), it is rewritten in place.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    const QByteArray text = ToText();
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (!ok && error)
        *error = QStringLiteral("Unable to write to %1").arg(fileName);
    if (!ok && reason)
        *reason = file.errorString();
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
