/*
 * Queues callables onto the thread of a context object and tells whether the caller runs on the
 * application object's thread.
 */
#include "controls/UiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace velmora {

void RunOnUiThread(QObject* context, std::function<void()> fn) {
    QObject* target = context != nullptr ? context : QCoreApplication::instance();
    // Nothing is queued without an application object or with an empty function.
    if (target == nullptr || !fn)
        return;
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

bool IsUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace velmora
