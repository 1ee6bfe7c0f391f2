#pragma once
// Runs `f` on the main thread after the current event has been handled. Any thread.

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace pemblo {

template <class F>
void onMainThread(F f) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

}  // namespace pemblo
