#pragma once
// How far two pictures lie apart: the largest difference of one channel of one pixel.

#include <QImage>
#include <QRegion>

#include <algorithm>
#include <cstdlib>

namespace pemblo::test {

// Over the pixels of `within` (all of them when it is empty); 255 when the sizes differ.
inline int largestChannelDifference(const QImage& a, const QImage& b, const QRegion& within = QRegion()) {
    if (a.size() != b.size()) return 255;
    const QRegion area = within.isEmpty() ? QRegion(a.rect()) : within & a.rect();
    int largest = 0;
    for (const QRect& r : area)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                    std::abs(qBlue(u) - qBlue(v)), std::abs(qAlpha(u) - qAlpha(v))});
            }
    return largest;
}

}  // namespace pemblo::test
