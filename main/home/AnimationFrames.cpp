/*
 * Turns an animated file into a list of frames and stores them as one tall picture with a line of
 * timing text. keepLater() decodes and stacks the frames on the work pool, and kept() cuts the
 * strip up again after checking it against the text. Both build the cache key with keyOf(), so
 * what one stores the other finds.
 */
#include "main/home/AnimationFrames.h"

#include "main/common/PixelCache.h"
#include "main/home/HomeArtwork.h"
#include "platform/core/WorkPool.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include <cstring>

namespace pemblo {

namespace {

QByteArray keyOf(const QString& file) { return "AnimationFrames " + HomeArtwork::identity(file); }

// The frame count, the loop count and each frame's delay, as text.
QByteArray timingOf(const AnimationFrames& a) {
    // Three frames with loop count -1 might give "3 -1 100 80 100", the order kept() reads back.
    QByteArray text =
        QByteArray::number(static_cast<qsizetype>(a.frames.size())) + ' ' + QByteArray::number(a.loopCount);
    for (const int delay : a.delays) text += ' ' + QByteArray::number(delay);
    return text;
}

}  // namespace

std::shared_ptr<const AnimationFrames> AnimationFrames::decode(const QString& file) {
    QImageReader reader(file, QFileInfo(file).suffix().toLower().toLatin1());
    // The suffix alone picks the decoder, so a file whose content does not match it yields no
    // frames and a null result.
    reader.setAutoDetectImageFormat(false);
    auto a = std::make_shared<AnimationFrames>();
    // As a movie reads them: each frame, made a pixmap's picture, then its delay.
    while (reader.canRead()) {
        const QImage image = reader.read();
        if (image.isNull()) return nullptr;
        a->frames.push_back(QPixmap::fromImage(image).toImage());
        a->delays.push_back(reader.nextImageDelay());
    }
    if (a->frames.empty()) return nullptr;
    a->loopCount = reader.loopCount();
    return a;
}

std::shared_ptr<const AnimationFrames> AnimationFrames::kept(const QString& file) {
    if (!PixelCache::inUse()) return nullptr;
    QByteArray timing;
    QImage strip = PixelCache::read(keyOf(file), &timing);
    const QList<QByteArray> numbers = timing.split(' ');
    if (strip.isNull() || numbers.size() < 3) return nullptr;
    bool ok = false;
    const int count = numbers[0].toInt(&ok);
    // Three frames need five numbers and a strip height divisible by three; anything else counts
    // as not kept.
    if (!ok || count < 1 || numbers.size() != count + 2 || strip.height() % count != 0) return nullptr;
    auto a = std::make_shared<AnimationFrames>();
    a->loopCount = numbers[1].toInt(&ok);
    if (!ok) return nullptr;
    for (int i = 0; i < count; ++i) {
        a->delays.push_back(numbers[i + 2].toInt(&ok));
        if (!ok) return nullptr;
    }
    const int height = strip.height() / count;
    // The frames below point into this strip's pixels without owning them, so a frame taken from
    // the object is valid only while the strip lives.
    a->strip_ = strip;
    for (int i = 0; i < count; ++i)
        a->frames.emplace_back(a->strip_.constScanLine(i * height), strip.width(), height, strip.bytesPerLine(),
                               strip.format());
    return a;
}

void AnimationFrames::keepLater(const QString& file) {
    if (!PixelCache::inUse()) return;
    workPool()->start([file] {
        if (kept(file)) return;
        const auto a = decode(file);
        if (!a) return;
        const QImage& first = a->frames.front();
        QImage strip(first.width(), first.height() * static_cast<int>(a->frames.size()), first.format());
        for (std::size_t i = 0; i < a->frames.size(); ++i) {
            const QImage& f = a->frames[i];
            // Frames of differing size or format cannot share one strip, and the strip is null if
            // its memory could not be had. Nothing is kept then.
            if (f.size() != first.size() || f.format() != first.format() || strip.isNull()) return;
            for (int y = 0; y < f.height(); ++y)
                std::memcpy(strip.scanLine(static_cast<int>(i) * first.height() + y), f.constScanLine(y),
                            static_cast<std::size_t>(f.width()) * 4);
        }
        PixelCache::keep(keyOf(file), strip, timingOf(*a));
    });
}

}  // namespace pemblo
