#include "uArchiveThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

TArchiveThread::TArchiveThread(const QString &name) : FThread(new QThread), FContext(new QObject)
{
    FThread->setObjectName(name);
    FContext->moveToThread(FThread);
    QObject::connect(FThread, &QThread::finished, FContext, &QObject::deleteLater);
    FThread->start();
}

TArchiveThread::~TArchiveThread()
{
    Finish();
}

void TArchiveThread::Post(std::function<void()> work) const
{
    if (!FThread)
        return;
    QMetaObject::invokeMethod(FContext, std::move(work), Qt::QueuedConnection);
}

void TArchiveThread::Adopt(QObject *object) const
{
    object->moveToThread(FThread);
}

void TArchiveThread::Finish()
{
    if (!FThread)
        return;
    // Queued behind the work posted so far: the thread ends once that is done.
    Post([thread = FThread] { thread->quit(); });
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    FContext = nullptr; // deleted in its thread as that ended
}
