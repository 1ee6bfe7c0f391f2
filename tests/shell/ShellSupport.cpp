#include "tests/shell/ShellSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

namespace pemblo::test {

bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void answerNextMessageBox(QStringList& seen) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen << box->text() << box->informativeText();
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        if (!box->buttons().isEmpty()) box->buttons().front()->click();
        timer->deleteLater();
    });
    timer->start();
}

}  // namespace pemblo::test
