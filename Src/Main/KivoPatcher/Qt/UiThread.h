#pragma once
// Running a piece of work on the user-interface thread from any thread.
//
// RunOnUiThread(context, work, wait): on the thread of `context` the work runs at once (never queued:
// queueing and waiting on one's own thread would dead-lock). From another thread it is posted to the
// context's thread; with wait the caller blocks until it has run. Work that is never run — because
// the context was destroyed or its pending work was dropped — releases a waiting caller all the same,
// so a worker never hangs on a window that has gone.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <future>
#include <memory>
#include <utility>

template <class Work> void RunOnUiThread(QObject* context, Work&& work, bool wait)
{
    if (QThread::currentThread() == context->thread())
    {
        work();
        return;
    }
    if (!wait)
    {
        QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        context,
        [work = std::forward<Work>(work), done]() mutable
        {
            work();
            done->set_value();
        },
        Qt::QueuedConnection);
    // Ready when the work ran, or with a broken promise when it was dropped unrun.
    finished.wait();
}
