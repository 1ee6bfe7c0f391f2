#include "main/style/Fonts.h"

#include <QCoreApplication>
#include <QThread>

namespace pemblo {

void readFontsAhead() {
    // Only the font list is shared between threads: the faces Qt opens and the texts it shapes
    // stay in the cache of the thread that used them, so measuring a text here would only be
    // done again on the main thread. On a thread of its own that ends with the reading, so
    // that nothing of it stays with an idle pool thread.
    QThread* reader = QThread::create([] { (void)QFontDatabase::families(); });
    QObject::connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, reader,
                     [reader] { reader->wait(); });
    reader->start();
}

}  // namespace pemblo
