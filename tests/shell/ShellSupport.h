#pragma once
// Shared by the shell's tests: a Studio that records the capture commands it receives, and
// helpers that wait while the event loop runs.

#include "main/Studio.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QStringList>

#include <functional>
#include <vector>

namespace pemblo::test {

class RecordingStudio : public Studio {
public:
    // "begin:<mode raw position>", "stop", "revealOutputs", in call order.
    QStringList calls;

    void begin(CaptureMode mode) override { calls << QStringLiteral("begin:%1").arg(int(mode.value())); }
    void stop() override { calls << QStringLiteral("stop"); }
    void revealOutputs() override { calls << QStringLiteral("revealOutputs"); }
};

// Catches what the application asks the desktop to open (install with
// QDesktopServices::setUrlHandler(scheme, &catcher, "open")).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// Runs the event loop until `done` holds or `ms` pass; returns whether it holds.
bool waitUntil(const std::function<bool()>& done, int ms = 5000);

// Answers the next modal message box with its first button and reports its texts
// (text, informative text, button titles) through `seen`.
void answerNextMessageBox(QStringList& seen);

}  // namespace pemblo::test
