#include "main/home/AnimationPicture.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace pemblo {

namespace {

// The pixels of `r` (pixels of both, which have one size and format) from one picture into
// the other.
void copyRows(const QImage& from, QImage& to, const QRect& r) {
    const QRect inside = r & to.rect();
    if (inside.isEmpty()) return;
    const std::size_t bytes = static_cast<std::size_t>(inside.width()) * 4;
    const qsizetype stride = to.bytesPerLine();
    uchar* row = to.bits() + inside.top() * stride + inside.left() * 4;
    for (int y = inside.top(); y <= inside.bottom(); ++y, row += stride)
        std::memcpy(row, from.constScanLine(y) + inside.left() * 4, bytes);
}

}  // namespace

AnimationPicture::AnimationPicture(QWidget& widget) : QObject(&widget), widget_(widget) {
    widget.installEventFilter(this);
}

AnimationPicture::~AnimationPicture() { endPainter(); }

void AnimationPicture::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    pixels_.release();
    endPainter();
    picture_ = QImage();
    under_ = QImage();
    pictureBeneath_.reset();
    watchExposure(widget_.isVisible());
    widget_.update();
}

std::optional<AnimationPicture::Beneath> AnimationPicture::beneath() const {
    if (!active_) return std::nullopt;
    const QWidget* top = widget_.window();
    return Beneath{widget_.mapTo(top, QPoint(0, 0)), top->size(), widget_.devicePixelRatioF()};
}

void AnimationPicture::takeBeneath(const Beneath& under) {
    // What the window paints there without the widget, as it paints it.
    // In the window's own format, so that what is drawn over it blends as it does there.
    under_ = QImage((QSizeF(widget_.size()) * under.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    under_.setDevicePixelRatio(under.ratio);
    under_.fill(Qt::black);
    QWidget* top = widget_.window();
    taking_ = true;
    top->render(&under_, QPoint(), QRegion(QRect(under.offset, widget_.size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    taking_ = false;
}

bool AnimationPicture::stale() const { return stale(beneath()); }

bool AnimationPicture::stale(const std::optional<Beneath>& under) const {
    return picture_.isNull() || !pictureBeneath_ || pictureBeneath_ != under ||
           picture_.deviceIndependentSize().toSize() != widget_.size();
}

void AnimationPicture::endPainter() const {
    if (painter_.isActive()) painter_.end();
}

const QImage& AnimationPicture::picture() const {
    // Whoever takes a copy keeps the pixels it had.
    endPainter();
    return picture_;
}

QPainter& AnimationPicture::painter() {
    // Kept from frame to frame: starting a painter, or saving and restoring its state, costs
    // more than most frames' drawing. What a frame sets it sets again each time.
    if (!painter_.isActive()) painter_.begin(&picture_);
    return painter_;
}

std::vector<QRect> AnimationPicture::refresh(const std::vector<QRect>& changed,
                                             const std::function<void(QPainter&, const QRect&)>& content) {
    const std::optional<Beneath> under = beneath();
    if (!under || widget_.size().isEmpty()) return {};
    std::vector<QRect> parts;
    for (const QRect& r : changed)
        if (const QRect part = r & widget_.rect(); !part.isEmpty()) parts.push_back(part);
    // Nothing can be put on a window that is not shown yet (or not any more): the widget is
    // painted with it, and the picture is made once it shows.
    const QWindow* shown = widget_.window()->windowHandle();
    if (!shown || !shown->isExposed()) {
        pictureBeneath_.reset();
        return parts;
    }
    if (stale(under)) {
        takeBeneath(*under);
        endPainter();
        picture_ = QImage((QSizeF(widget_.size()) * under->ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(under->ratio);
        pictureBeneath_ = under;
        parts.assign(1, widget_.rect());
    }
    if (parts.empty()) return parts;
    QPainter& p = painter();
    const double ratio = under->ratio;
    const int k = static_cast<int>(std::lround(ratio));
    const bool whole = k >= 1 && std::abs(ratio - k) < 1e-9;
    for (const QRect& r : parts) {
        p.setClipRect(r);
        if (whole) {
            // What lies beneath is copied as it is, pixel for pixel, as the painter would.
            copyRows(under_, picture_, QRect(r.topLeft() * k, r.size() * k));
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(r), under_, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        content(p, r);
    }
    return parts;
}

void AnimationPicture::show(const std::vector<QRect>& parts) {
    if (parts.empty()) return;
    if (pixels_.put(widget_, picture_, parts)) return;
    for (const QRect& r : parts) {
        asked_ += r;
        widget_.update(r);
    }
}

void AnimationPicture::painted(const QRegion& region) {
    if (taking_ || !active_) return;
    if (!(region - asked_).isEmpty()) pictureBeneath_.reset();
    asked_ = QRegion();
}

void AnimationPicture::watchExposure(bool watch) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = watch && active_ ? widget_.window()->windowHandle() : nullptr;
    if (watched_) watched_->installEventFilter(this);
}

bool AnimationPicture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        watchExposure(event->type() == QEvent::Show);
        // What went onto the window is let go with it.
        if (event->type() == QEvent::Hide) pixels_.release();
    }
    // An exposed window shows its backing store, which the frames put straight onto the window
    // never reached: the widget is painted there again first.
    if (watched == watched_ && event->type() == QEvent::Expose) widget_.update();
    return QObject::eventFilter(watched, event);
}

}  // namespace pemblo
