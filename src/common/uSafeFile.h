// Files written so that a crash, a full disk or a race never leaves a torn file under the final
// name: the bytes go to a temporary file in the target's folder, are flushed to the disk, and only
// then take the final name. Paths are handled as the file system gives them.
//
// Temporary files are named ".kv615-<pid>-<8 hex digits>.part": short, so a legal target name never
// fails because of them, and recognisable, so one left behind by a killed process is removed the
// next time the program starts or writes into that folder.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

// ---- Paths as the file system gives them
//
// A path from the command line or a folder listing is bytes. Valid UTF-8 decodes as usual; each byte
// that is not part of valid UTF-8 is kept as the code point U+DC00 + byte (never a character of its
// own), so that PathToBytes gives back exactly the bytes the path came from.
QString PathFromBytes(const QByteArray &bytes);
QByteArray PathToBytes(const QString &path);
// The same tests QFileInfo makes, on the exact bytes of the path (links followed).
bool PathExists(const QString &path);
bool PathIsDir(const QString &path);
bool PathIsFile(const QString &path);
// The folder part ("." for a bare name).
QString PathFolder(const QString &path);
// True when the name itself is a symbolic link (Windows: any reparse point), whatever it points to.
bool PathIsLink(const QString &path);
// True when a file is there and another account owns it (Windows: never said).
bool PathOwnedByOther(const QString &path);

// A path as text that every database keeps: the path itself when it is valid Unicode, else (a name
// with bytes that are not UTF-8) a file URI with those bytes percent-encoded,
// "file:///data/caf%E9.log", which no absolute path looks like. PathFromStoredText gives the path
// back; text that is no such URI is a path as it is.
QString StoredPathText(const QString &path);
QString PathFromStoredText(const QString &text);

// ---- Reading
//
// A file read whole is looked at before it is opened (a FIFO would wait for a writer, a device
// never ends), opened without waiting, looked at again through the open file, and never read past
// its bound: only a regular file of at most maxBytes is read.

enum class TFileRead
{
    Read,    // bytes hold the whole file
    Missing, // nothing at that name (a link to nothing is not missing: it is refused)
    Refused, // there, but not a readable regular file of at most maxBytes; why says what it is
};

// Reads the file at path (its exact bytes, see PathToBytes). why: "not a regular file", "larger
// than 4 MB", "a link to nothing" or the system's reason. modifiedSecs, when given, receives the
// file's modification time (seconds since 1970, UTC).
TFileRead ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes, QString &why,
                          qint64 *modifiedSecs = nullptr);
// "larger than 1 MB" for a bound of whole mebibytes, else "larger than N bytes".
QString LargerThanText(qint64 maxBytes);

// ---- Files the program keeps for itself (its databases)

// Makes an empty file at path when nothing is there, never through a symbolic link. mode is what
// the system's open takes: 0666 follows the umask, 0600 keeps the file to its account. True when
// the file was made or something already was there; false with the system's reason.
bool CreateMissingFile(const QString &path, int mode, QString *error = nullptr);
// Takes the rights of the group and of others from a regular file this account owns (Linux;
// Windows keeps a file in the account's profile private already). False with the reason.
bool KeepFileToOwner(const QString &path, QString *error = nullptr);

// ---- Temporary files

// True when the file name has the form of this program's temporary files.
bool IsTempFileName(const QString &fileName);
// Removes this program's temporary files in folder whose writer has ended (or that are a day old).
// Returns how many were removed.
int RemoveStaleTempFiles(const QString &folder);

// ---- Writing

class TSafeFile
{
public:
    explicit TSafeFile(const QString &target);
    // Removes the temporary file unless it was committed.
    ~TSafeFile();
    TSafeFile(const TSafeFile &) = delete;
    TSafeFile &operator=(const TSafeFile &) = delete;

    // Creates the temporary file beside the target (stale ones in that folder go first).
    bool Open();
    // The temporary file, open for writing; every write goes straight to the system.
    QIODevice &Device();
    // Flushes the bytes to the disk and gives them the target's name. With replace false an
    // existing target is never touched (checked and done atomically); TargetExisted() then tells.
    // With replace true a symbolic link at the target stays and the file it points to (through a
    // chain of links; created when the last one dangles) gets the bytes, in its own folder.
    // On failure the temporary file is removed and the target is as it was.
    bool Commit(bool replace);
    // Drops the temporary file.
    void Cancel();

    // The system's reason for the last failure ("No space left on device"), without the file name.
    QString ErrorString() const;
    bool TargetExisted() const { return m_targetExisted; }

    // Tests: from now on, the write that would take a temporary file past afterBytes fails with
    // err (ENOSPC: a full disk), in every TSafeFile of the process. A negative afterBytes ends it.
    static void SetWriteFault(qint64 afterBytes, int err);

private:
    class TDevice;
    QString m_target;
    QByteArray m_writePath; // the target, or the file a symbolic link there points to
    QByteArray m_tempPath;
    std::unique_ptr<TDevice> m_device;
    QString m_error;
    bool m_targetExisted = false;

    void Fail(int err);
};
