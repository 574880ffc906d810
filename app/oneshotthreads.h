#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
#include <utility>

// Runs one piece of work on a thread of its own and posts the outcome back to a receiver on the
// receiver's thread. The owner keeps track of the threads so that it can wait for all of them
// before it deletes the services they use.
class OneShotThreads
{
public:
    OneShotThreads() = default;
    OneShotThreads(const OneShotThreads &) = delete;
    OneShotThreads &operator=(const OneShotThreads &) = delete;
    ~OneShotThreads() { waitForAll(); }

    // work() runs on the new thread; done(result) runs later on the receiver's thread, unless the
    // receiver is gone by then.
    template <typename Work, typename Done>
    void start(QObject *receiver, Work work, Done done)
    {
        auto *thread = new QThread;
        auto *worker = new QObject;
        worker->moveToThread(thread);
        QObject::connect(thread, &QThread::started, worker, [=, work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
                work();
                QMetaObject::invokeMethod(receiver, std::move(done), Qt::QueuedConnection);
            } else {
                auto result = work();
                QMetaObject::invokeMethod(
                    receiver, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                    Qt::QueuedConnection);
            }
            thread->quit();
            worker->deleteLater();
        });
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        threads.removeAll(nullptr);
        threads.append(thread);
        thread->start(QThread::InheritPriority);
    }

    // Blocks until every thread started here has finished. Their posted results may still be
    // waiting in the receiver's event queue; Qt drops them if the receiver is deleted first.
    void waitForAll()
    {
        for (const QPointer<QThread> &t : std::as_const(threads)) {
            if (t)
                t->wait();
        }
        threads.clear();
    }

private:
    QList<QPointer<QThread>> threads;
};
