#pragma once
// What the bare desktop looked like where it was last seen, for a compositing manager that
// paints the desktop itself (no published root pixmap): the parts our own windows cover now
// are taken from here. Shared by the capture connections of one process; thread-safe.

#include <QImage>
#include <QRect>
#include <QRegion>

#include <mutex>
#include <utility>
#include <vector>

namespace pemblo {

class DesktopMemory {
public:
    // Remembers the pixels of `image` (its top-left pixel at `origin` on the root) in `area`
    // (root coordinates, inside the image).
    void learn(const QImage& image, QPoint origin, const QRegion& area);
    // The known parts of `area` with their pixels (opaque Format_RGB32), and what is unknown.
    std::vector<std::pair<QRect, QImage>> recall(const QRegion& area, QRegion* unknown) const;
    QRegion known() const;

private:
    mutable std::mutex mutex_;
    QImage pixels_;  // from the root's origin
    QRegion known_;
};

}  // namespace pemblo
