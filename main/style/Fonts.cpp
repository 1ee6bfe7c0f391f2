#include "main/style/Fonts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QThread>

namespace pemblo {

void readFontsAhead() {
    // On a thread of its own that ends with the reading: the font engines it opens are that
    // thread's own (each thread keeps its own cache of them) and go with it at once, instead of
    // staying with an idle pool thread until it expires, after the heap has handed its free
    // pages back.
    QThread* reader = QThread::create([] {
        const QString sample = QStringLiteral("屏幕采集 Pemblo 2026");
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold})
            (void)QFontMetricsF(systemFont(13, weight)).horizontalAdvance(sample);
    });
    QObject::connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, reader,
                     [reader] { reader->wait(); });
    reader->start();
}

}  // namespace pemblo
