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
    if (instance.handOver()) return 0;

    Studio studio;
    QPointer<Studio> weak(&studio);
    instance.listen([weak] {
        if (weak) weak->applicationShouldHandleReopen();
    });
    studio.applicationDidFinishLaunching();
    return QApplication::exec();
}

}  // namespace pemblo
