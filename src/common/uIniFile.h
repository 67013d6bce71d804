// The program's INI files (settings, language texts, standard parameters): UTF-8 text without a
// byte-order mark, "key=value" lines, section and key names compared without regard to case and
// values kept exactly as written (commas, quotes and "%" placeholders intact).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class TIniFile
{
public:
    TIniFile();
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    // Replaces the content with the file's. A missing or unreadable file leaves the object empty
    // and returns false.
    bool LoadFromFile(const QString &fileName);
    // Replaces the content with INI text (UTF-8; a leading byte-order mark is skipped).
    void LoadFromText(const QByteArray &utf8Text);

    bool ValueExists(const char *section, const char *key) const;
    // The stored text with surrounding blanks removed; nothing when the key is absent.
    std::optional<QString> ReadValue(const char *section, const char *key) const;
    QString ReadString(const char *section, const char *key, const QString &def) const;
    // A decimal integer; an absent key or text that is not one gives def.
    int ReadInteger(const char *section, const char *key, int def) const;
    // A decimal number; an absent key or text that is not one gives def.
    double ReadFloat(const char *section, const char *key, double def) const;
    // A date-time (days since 1899-12-30); an absent key or text that is not one gives def.
    double ReadDateTime(const char *section, const char *key, double def) const;

    // Adds the key or replaces its value; other keys and sections stay as they are.
    void WriteString(const char *section, const char *key, const QString &value);
    void WriteInteger(const char *section, const char *key, int value);
    void WriteFloat(const char *section, const char *key, double value);
    void WriteDateTime(const char *section, const char *key, double value);

    // The whole content as file text.
    QByteArray ToText() const;
    // Replaces the file with the content. The folder is not created. On failure returns false and
    // sets *error to "Unable to write to <file>" and *reason to the system's reason.
    bool SaveToFile(const QString &fileName, QString *error = nullptr, QString *reason = nullptr) const;

    // Shortest plain decimal text that reads back as the same double, with "." as the separator
    // and never an exponent: -0.4, 23.5, 0, 1012.6.
    static QString FloatToText(double value);
    // "yyyy-MM-dd HH:mm:ss".
    static QString DateTimeToText(double value);
    // Accepts "yyyy-MM-dd HH:mm:ss" as written, also with "/" or "." between the date parts, one-digit
    // month, day and hour, the seconds or the whole time left out. Returns false for anything else.
    static bool TextToDateTime(const QString &text, double &out);

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
};
