/*
 * Feeds drags and clicks to a MarkDocument through its own calls, draws widgets into images, and
 * compares those with stored PNG files. A test brings a widget into a state, passes it to render
 * and hands the image to matchesReference, which compares pixel by pixel and so relies on render's
 * fixed pixel ratio and layout.
 */
#include "EditorSupport.h"

#include <QDir>
#include <QLayout>
#include <QPainter>
#include <QStandardPaths>

#include <cstdlib>
#include <iostream>

namespace pemblo::test {

void drawMark(MarkDocument& document, MarkTool tool, QPointF from, QPointF to) {
    document.setTool(tool);
    document.begin(from);
    // A halfway point, (45, 35) for a drag from (10, 10) to (80, 60), gives the stroke more than
    // one move.
    document.extend((from + to) / 2);
    document.extend(to);
    document.end();
}

void selectAt(MarkDocument& document, QPointF point) {
    document.setTool(MarkTool::select);
    document.beginAdjustment(point, 6);
    document.finishAdjustment();
}

QImage render(QWidget& widget, QColor background) {
    widget.ensurePolished();
    // A widget not shown yet may have a pending layout, which must run before its size is taken.
    if (widget.layout()) widget.layout()->activate();
    widget.adjustSize();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(background);
    QPainter p(&image);
    // Without DrawWindowBackground, a widget that doesn't fill itself lets `background` show
    // through.
    widget.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return image;
}

bool matchesReference(const QImage& actual, const QString& name, int tolerance, double outliers) {
    const QString path = QStringLiteral(PEMBLO_TEST_DIR "/references/") + name + QStringLiteral(".png");
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    // Being set is enough, even to an empty value. The result then only tells whether the file was
    // saved.
    if (std::getenv("PEMBLO_UPDATE_REFERENCES")) {
        QDir().mkpath(QStringLiteral(PEMBLO_TEST_DIR "/references"));
        return image.save(path);
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_ARGB32);
    bool same = !reference.isNull() && reference.size() == image.size();
    if (same) {
        qint64 off = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
                if (d > tolerance) ++off;
            }
        }
        // `outliers` is a share of the area: 0.01 of 96 by 40 pixels allows 38.
        same = off <= static_cast<qint64>(outliers * image.width() * image.height());
        if (!same) std::cerr << name.toStdString() << ": " << off << " pixels differ\n";
    }
    if (!same) {
        // Beside the test executable, in the build tree.
        const QString out = QDir::currentPath() + QStringLiteral("/") + name + QStringLiteral("-actual.png");
        image.save(out);
        std::cerr << "reference " << path.toStdString() << " differs; actual picture in " << out.toStdString() << "\n";
    }
    return same;
}

}  // namespace pemblo::test
