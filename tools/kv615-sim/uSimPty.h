// The emulator's end of a pseudo-terminal: the master side it reads requests from and writes
// answers to, the slave device the program opens as its serial port, and an optional stable
// symbolic link to that device.
#pragma once

#include <QString>

class TSimPty
{
public:
    ~TSimPty() { Close(); }

    // Opens a new pseudo-terminal, both sides in raw mode at 115200 baud.
    bool Open(QString *error);
    // Closing the master makes the slave device vanish: a client's open port sees a hang-up.
    void Close();
    bool IsOpen() const { return m_master >= 0; }

    int MasterFd() const { return m_master; }
    QString SlavePath() const { return m_slavePath; }

    // Points linkPath at the slave device, replacing a symbolic link left by an earlier run.
    bool CreateLink(const QString &linkPath, QString *error);
    void RemoveLink();

    // Drops what the emulator wrote and no client has read (the client closed the port), both
    // in the queue behind the master and in the slave side's input buffer.
    void DiscardUnread();
    // A second descriptor of the slave side, to ask how much the client has not read yet; -1
    // when the client holds the port exclusively and we may not open it. The caller closes it.
    int OpenProbe() const;
    // Bytes written towards the client that it has not read yet; -1 when unknown.
    static int UnreadByClient(int probeFd);

private:
    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
};
