/*
 * Keeps one picture growing from the root's origin, plus the region of it filled so far. learn
 * copies pixels in and extends that region; recall splits a request into known rectangles and the
 * unknown rest. One mutex guards both members, so a reader sees them change together.
 */
#include "platform/capture/DesktopMemory.h"

#include <QPainter>

#include <cstring>

namespace pemblo {

void DesktopMemory::learn(const QImage& image, QPoint origin, const QRegion& area) {
    if (area.isEmpty()) return;
    std::lock_guard lock(mutex_);
    const QRect needed = area.boundingRect().united(QRect(QPoint(0, 0), pixels_.size()));
    if (needed.left() < 0 || needed.top() < 0) return;
    // Grows only right and down, keeping the old pixels: with nothing stored, a 20x10 area at
    // (100, 50) gives a 120x60 picture. The black filler stays outside known_, so recall reports
    // it as unknown.
    if (pixels_.width() < needed.right() + 1 || pixels_.height() < needed.bottom() + 1) {
        QImage grown(needed.right() + 1, needed.bottom() + 1, QImage::Format_RGB32);
        grown.fill(Qt::black);
        if (!pixels_.isNull()) QPainter(&grown).drawImage(0, 0, pixels_);
        pixels_ = std::move(grown);
    }
    for (const QRect& r : area) {
        const QRect from = r.translated(-origin).intersected(image.rect());
        for (int y = 0; y < from.height(); ++y)
            std::memcpy(pixels_.scanLine(from.y() + y + origin.y()) + (from.x() + origin.x()) * 4,
                        image.constScanLine(from.y() + y) + from.x() * 4, static_cast<std::size_t>(from.width()) * 4);
    }
    known_ += area;
}

std::vector<std::pair<QRect, QImage>> DesktopMemory::recall(const QRegion& area, QRegion* unknown) const {
    std::lock_guard lock(mutex_);
    const QRegion known = area.intersected(known_);
    if (unknown) *unknown = area.subtracted(known_);
    std::vector<std::pair<QRect, QImage>> parts;
    for (const QRect& r : known) parts.emplace_back(r, pixels_.copy(r));
    return parts;
}

QRegion DesktopMemory::known() const {
    std::lock_guard lock(mutex_);
    return known_;
}

}  // namespace pemblo
