#include "main/common/AfterFirstPaint.h"

#include <QEvent>
#include <QWindow>

#include <utility>

namespace pemblo {

AfterFirstPaint::AfterFirstPaint(QWindow* window, std::function<void()> then)
    : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
    // The exposure is painted and flushed before the next queued task runs.
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (then_) then_();
                deleteLater();
            },
            Qt::QueuedConnection);
    }
    return false;
}

}  // namespace pemblo
