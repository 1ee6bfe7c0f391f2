/*
 * Keeps a zoomable drawing surface placed inside a viewport. Zooming, scrolling and resizing all
 * end in placeSurface(), which derives the surface's position from the scroll bar values and the
 * viewport size. Where the canvas or the area may have changed, updateScrollBars() must run first,
 * because the bars limit their values to the ranges it sets.
 */
#include "main/editor/EditorScrollView.h"

#include "main/editor/EditorClipView.h"
#include "main/marks/DrawingSurface.h"

#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {

// Zoom factor of one wheel notch (120 eighths of a degree).
constexpr double notchFactor = 1.2;

}  // namespace

EditorScrollView::EditorScrollView(DrawingSurface* surface, QWidget* parent)
    : QAbstractScrollArea(parent), surface_(surface) {
    // Installed before the surface is parented to viewport(); clipView() relies on this type for
    // its unchecked cast.
    setViewport(new EditorClipView);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    surface_->setParent(viewport());
    surface_->setZoom(magnification_);
    surface_->show();
    updateScrollBars();
    placeSurface();
}

EditorClipView* EditorScrollView::clipView() const { return static_cast<EditorClipView*>(viewport()); }

QSize EditorScrollView::sizeHint() const { return surface_->sizeHint(); }

void EditorScrollView::setMagnification(double magnification, std::optional<QPointF> anchor) {
    // NaN would pass through the clamp and stay in magnification_, spoiling each later relative
    // zoom.
    if (!std::isfinite(magnification)) return;
    const double next = std::clamp(magnification, minimumMagnification, maximumMagnification);
    if (next == magnification_) return;
    const QPointF at = anchor.value_or(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
    // The canvas point under the anchor, in canvas points.
    const QPointF canvas = QPointF(surface_->mapFrom(viewport(), at.toPoint())) / magnification_;
    magnification_ = next;
    surface_->setZoom(next);
    updateScrollBars();
    // Scroll so that the same canvas point lies under the anchor again.
    const QPointF wanted = canvas * next - at;
    // Example on one axis: at zoom 1, scrolled by 100, the anchor at 100 covers canvas point 200.
    // At zoom 2 the bar must go to 200 * 2 - 100 = 300. A value outside the range is cut to it, so
    // near the canvas edges the anchor point may shift.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(wanted.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(wanted.y())));
    // Needed even after setValue(): a bar whose value stays the same reports no scroll, as with a
    // canvas that fits, yet the surface has a new size to centre.
    placeSurface();
}

void EditorScrollView::updateScrollBars() {
    // Whether a bar is needed follows from the whole area, not from the viewport as the bars
    // left it: a canvas that fits the area shows no bars, whatever was shown before.
    const QSize canvas = surface_->size();
    const QSize area = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool across = canvas.width() > area.width(), down = canvas.height() > area.height();
    // One bar takes room from the other axis and can make the second bar necessary. With bars 15
    // thick, a 790 x 610 canvas in an 800 x 600 area needs the vertical bar; that leaves 785
    // across, so the horizontal one is needed too. The view is then 785 x 585 and the ranges end
    // at 5 and 25.
    down = down || (across && canvas.height() > area.height() - barHeight);
    across = across || (down && canvas.width() > area.width() - barWidth);
    const QSize view(area.width() - (down ? barWidth : 0), area.height() - (across ? barHeight : 0));
    horizontalScrollBar()->setRange(0, std::max(0, canvas.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, canvas.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(20);
}

void EditorScrollView::placeSurface() {
    const QSize canvas = surface_->size();
    const QRectF proposed(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                          viewport()->height());
    const QRectF visible = EditorClipView::constrainBoundsRect(proposed, QRectF(0, 0, canvas.width(), canvas.height()));
    // The surface moves opposite to the visible rectangle. A canvas 400 wide in a viewport 1000
    // wide gives x = -300, so the surface sits at 300, centred.
    surface_->move(static_cast<int>(std::lround(-visible.x())), static_cast<int>(std::lround(-visible.y())));
}

// The deltas are ignored: the position comes afresh from the bar values, so no error adds up.
void EditorScrollView::scrollContentsBy(int, int) { placeSurface(); }

void EditorScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    placeSurface();
}

bool EditorScrollView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
                // The power makes steps add up: 120 zooms by 1.2, two events of 60 do the same,
                // and -120 undoes it.
                if (delta != 0)
                    setMagnification(magnification_ * std::pow(notchFactor, delta / 120.0), wheel->position());
                wheel->accept();
                return true;
            }
            break;
        }
        case QEvent::NativeGesture: {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // The gesture's value is a relative change: 0.1 enlarges by a tenth.
                setMagnification(magnification_ * (1 + gesture->value()), gesture->position());
                gesture->accept();
                return true;
            }
            break;
        }
        // A bar that appears or goes resizes the viewport. The ranges are computed from the whole
        // area, so this repeat gives the same result and settles.
        case QEvent::Resize:
            updateScrollBars();
            placeSurface();
            break;
        default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace pemblo
