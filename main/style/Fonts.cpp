#include "main/style/Fonts.h"

#include <QFontMetricsF>
#include <QThreadPool>

namespace pemblo {

void readFontsAhead() {
    QThreadPool::globalInstance()->start([] {
        const QString sample = QStringLiteral("屏幕采集 Pemblo 2026");
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold})
            (void)QFontMetricsF(systemFont(13, weight)).horizontalAdvance(sample);
    });
}

}  // namespace pemblo
