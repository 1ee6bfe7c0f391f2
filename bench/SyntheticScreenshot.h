#pragma once
// A screenshot-like test picture for the benchmarks: bands of colour with some noise, so
// that it neither compresses to nothing nor looks like pure noise.

#include <QImage>

#include <random>

namespace pemblo::bench {

inline QImage screenshot(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, static_cast<int>(random() & 0x3F) + ((x / 64) & 0x7F));
    }
    return image;
}

}  // namespace pemblo::bench
