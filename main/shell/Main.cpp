#include "main/shell/Main.h"

#include "main/common/CacheFolder.h"
#include "main/common/PixelCache.h"
#include "main/shell/AppInfo.h"
#include "main/shell/SingleInstance.h"
#include "main/shell/Studio.h"
#include "main/style/FocusRing.h"
#include "main/style/Fonts.h"
#include "main/style/Palette.h"
#include "platform/core/Accessibility.h"
#include "platform/symbols/Symbols.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace pemblo {

namespace {

// Written by the signal handler, read on the main thread.
int signalPipe[2] = {-1, -1};
// The running application while the event loop runs, for the exit of a lost display (Qt
// ends the process with exit() when its X connection breaks).
std::atomic<Studio*> runningStudio{nullptr};

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void finishAtExit() {
    if (Studio* studio = runningStudio.exchange(nullptr)) studio->finishRecordingNow();
}

// SIGTERM, SIGINT and SIGHUP end the application the ordinary way, so that a running
// recording is finished first.
void watchEndingSignals(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace

int Main::main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's painter hands every fill of 96 spans or more to the global pool in pieces and waits
    // for them: over a window of small glass plates the hand-offs cost more than they save (a
    // first paint woke a thread for each of about 500 pieces). One thread takes them; the
    // application's own tasks run on workPool(), so no paint waits behind them. The thread
    // should not stay around after a window has been drawn.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(2000);
    applyAppInfo();
    loadQtTranslations();
    FocusRing::install();
    QApplication::setWindowIcon(Symbols::icon(QStringLiteral("viewfinder"), 64, palette::deskAccent));

    SingleInstance instance;
    switch (instance.claim()) {
        case SingleInstance::Claim::handedOver: return 0;
        case SingleInstance::Claim::ownerNotAnswering: return 1;  // it runs, but hangs
        case SingleInstance::Claim::primary:
        case SingleInstance::Claim::unavailable: break;
    }

    Accessibility::readAhead();
    readFontsAhead();
    PixelCache::use(pembloCacheFolder());
    Studio studio;
    QPointer<Studio> weak(&studio);
    instance.setReopen([weak] {
        if (weak) weak->applicationShouldHandleReopen();
    });
    watchEndingSignals(&studio);
    runningStudio = &studio;
    std::atexit(finishAtExit);
    studio.applicationDidFinishLaunching();
    const int code = QApplication::exec();
    studio.finishBackgroundWork();
    runningStudio = nullptr;
    return code;
}

}  // namespace pemblo
