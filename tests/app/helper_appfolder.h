// A throw-away program folder for window tests: SystemIni/sys.ini with the chosen codes, the
// language files of the source tree and the help folder, so a test never touches build/bin.
#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

class TestAppFolder
{
public:
    // langCode 0: no sys.ini at all. withLangFiles false: an empty lang folder.
    explicit TestAppFolder(int langCode = 1033, int interFaceCode = 2, bool withLangFiles = true)
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("SystemIni/lang"));
        root.mkpath(QStringLiteral("Help"));
        if (langCode != 0)
            WriteSysIni(QStringLiteral("[sys]\nLangCode=%1\nInterFaceCode=%2\n").arg(langCode).arg(interFaceCode));
        if (withLangFiles) {
            for (const char *code : {"2052", "1028", "1033"}) {
                const QString name = QStringLiteral("SystemIni/lang/%1.ini").arg(QLatin1String(code));
                QFile::copy(QStringLiteral(KV615_SOURCE_DIR "/resources/") + name, root.filePath(name));
            }
        }
        QFile::copy(QStringLiteral(KV615_BIN_DIR "/Help/Manual.PDF"), root.filePath(QStringLiteral("Help/Manual.PDF")));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString sysIni() const { return path() + QStringLiteral("SystemIni/sys.ini"); }

    void WriteSysIni(const QString &text)
    {
        QFile f(sysIni());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.toUtf8());
    }

    QString SysIniText() const
    {
        QFile f(sysIni());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    void RemoveLangFile(int code) { QFile::remove(path() + QStringLiteral("SystemIni/lang/%1.ini").arg(code)); }

private:
    QTemporaryDir m_dir;
};

// Points the window at an archive of its own (KV615_ARCHIVE) while it lives, and restores the
// archive named before. The test programs share one archive per program, and the emulators one
// serial: a case that downloads and deletes would otherwise meet another case's logger of another
// kind (the archive refuses that download), its downloads or its recorded deletes.
class TestArchive
{
public:
    // An empty path: archive.sqlite in a folder of its own.
    explicit TestArchive(const QString &path = QString())
        : m_had(qEnvironmentVariableIsSet("KV615_ARCHIVE")), m_before(qgetenv("KV615_ARCHIVE")),
          m_path(path.isEmpty() ? m_dir.filePath(QStringLiteral("archive.sqlite")) : path)
    {
        qputenv("KV615_ARCHIVE", m_path.toLocal8Bit());
    }
    ~TestArchive()
    {
        if (m_had)
            qputenv("KV615_ARCHIVE", m_before);
        else
            qunsetenv("KV615_ARCHIVE");
    }
    TestArchive(const TestArchive &) = delete;
    TestArchive &operator=(const TestArchive &) = delete;

    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_before;
    QString m_path;
};
