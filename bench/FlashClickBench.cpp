// The picture-and-sound fixture of bench/compare-x11grab: a window that turns white for 0.3 s
// once a second at the moment a click is heard on the default sink. Runs until it is killed.
//
//   FlashClickBench X Y            (the window's top-left corner; it is 200x150)

#include "platform/core/HostClock.h"
#include "tests/recording/ClickSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

using namespace pemblo;
using pemblo::test::Swatch;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int x = argc > 2 ? std::atoi(argv[1]) : 100;
    const int y = argc > 2 ? std::atoi(argv[2]) : 100;
    test::ClickPlayer player;
    if (!player.ready()) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    Swatch swatch;
    swatch.setGeometry(x, y, 200, 150);
    swatch.show();
    QTimer flash;
    QObject::connect(&flash, &QTimer::timeout, [&] {
        const std::int64_t at = player.click();
        while (HostClock::now() < at) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        swatch.raise();  // above whatever was mapped since
        swatch.colour = Qt::white;
        swatch.repaint();
        QTimer::singleShot(300, [&] {
            swatch.colour = Qt::black;
            swatch.repaint();
        });
    });
    flash.start(1000);
    return app.exec();
}
