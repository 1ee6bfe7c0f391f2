/*
 * Starts the application, settling the instance claim before any Studio exists: a start handed
 * over exits with 0 and one whose owner hangs exits with 1, while the other two outcomes go on to
 * the event loop.
 */
#include "main/Main.h"

#include "main/AppInfo.h"
#include "main/SingleInstance.h"
#include "main/Studio.h"
#include "main/style/Palette.h"
#include "platform/symbols/Symbols.h"

#include <QApplication>
#include <QPointer>

namespace pemblo {

int Main::main(int argc, char** argv) {
    QApplication app(argc, argv);
    applyAppInfo();
    QApplication::setWindowIcon(Symbols::icon(QStringLiteral("viewfinder"), 64, palette::deskAccent));

    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Claim::handedOver: return 0;
    case SingleInstance::Claim::ownerNotAnswering: return 1;  // it runs, but hangs
    case SingleInstance::Claim::primary:
    case SingleInstance::Claim::unavailable: break;
    }

    Studio studio;
    // The Studio is destroyed before `instance`, which keeps the callback; the guarded copy in
    // there is null by then, so a late reopen request does nothing.
    QPointer<Studio> weak(&studio);
    instance.setReopen([weak] {
        if (weak) weak->applicationShouldHandleReopen();
    });
    studio.applicationDidFinishLaunching();
    return QApplication::exec();
}

}  // namespace pemblo
