#include "App/Bridge/MainQueue.hpp"

#include <QThread>
#include <QTimer>

#include <cmath>

namespace quandrel {

MainQueue::MainQueue() = default;

void MainQueue::async(platform::DispatchWork work) {
    QMetaObject::invokeMethod(
        this, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

void MainQueue::asyncAfter(double seconds, platform::DispatchWork work) {
    const int milliseconds = seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds * 1000));
    // A timer starts on its own thread: start it from the loop.
    QMetaObject::invokeMethod(
        this,
        [this, milliseconds, work = std::move(work)] {
            QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, [work] { work(); });
        },
        Qt::QueuedConnection);
}

bool MainQueue::isCurrent() const {
    return QThread::currentThread() == thread();
}

} // namespace quandrel
