/*
 * Runs a popup bubble from placement to closing. Opening measures the content, picks a side of the
 * anchor and a position, then lays the content out again for that side before the window is shown.
 * The chosen side and the arrow position are kept as state, and the same outline built from them
 * serves for the window mask, the painting and the test for clicks outside. Whether a compositor
 * runs is read once, at construction, and decides between a translucent window with a shadow
 * margin and a masked opaque one.
 */
#include "main/style/PopoverWindow.h"

#include "main/style/Palette.h"
#include "main/style/Shapes.h"
#include "platform/windows/Compositor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace pemblo {

using namespace palette;

namespace {

// Room for the bubble's shadow when it can be translucent.
constexpr int shadowMargin = 14;

}  // namespace

// margin_ is computed from translucent_, so translucent_ has to stay declared before it in the
// class.
PopoverWindow::PopoverWindow(QWidget* anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      anchor_(anchor),
      translucent_(Compositor::running()),
      margin_(translucent_ ? shadowMargin : 0) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (translucent_) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Option lists are light whatever the desktop's appearance.
    QPalette pal;
    pal.setColor(QPalette::Window, deskPaper);
    pal.setColor(QPalette::WindowText, deskInk);
    pal.setColor(QPalette::Text, deskInk);
    pal.setColor(QPalette::ButtonText, deskInk);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    // Closing, rather than waiting to be deleted as a child, lets closed() go out when the anchor
    // is destroyed.
    if (anchor) connect(anchor, &QObject::destroyed, this, &QWidget::close);
}

void PopoverWindow::setContent(QWidget* content) {
    content_ = content;
    content->setParent(this);
    layoutContent();
}

void PopoverWindow::toolbarPopoverBackground(Surface surface, double reach) {
    surface_ = std::move(surface);
    reach_ = reach;
    update();
}

// When the bubble is below the anchor, the arrow takes the strip above it. For content of 200 by
// 100 with the 14 pixel margin the bubble starts at (14, 23) when below and at (14, 14) when
// above.
QRect PopoverWindow::bubbleRect() const {
    const QSize c = content_ ? content_->size() : QSize(0, 0);
    const int top = margin_ + (below_ ? arrowHeight : 0);
    return QRect(margin_, top, c.width(), c.height());
}

void PopoverWindow::layoutContent() {
    if (!content_) return;
    content_->adjustSize();
    content_->resize(content_->sizeHint().expandedTo(content_->minimumSize()));
    const QRect b = bubbleRect();
    content_->move(b.topLeft());
    // Arrow height is reserved on either side, so the window keeps one size (228 by 137 for that
    // content) and only the bubble shifts within it.
    resize(b.width() + 2 * margin_, b.height() + arrowHeight + 2 * margin_);
}

// With an anchor at (0, 50) of 40 by 20, a 200 by 100 bubble and a 1000 by 800 screen, 109 points
// are needed and 724 are free below. The centre is 20, so x would be -80 and is held at 6; y is
// 79. The arrow would sit at 14 but is held at 22, clear of the rounded corner.
PopoverWindow::Placement PopoverWindow::place(const QRect& anchor, const QSize& bubble, const QRect& screen) {
    Placement p;
    const int roomBelow = screen.bottom() - anchor.bottom() - screenMargin;
    const int roomAbove = anchor.top() - screen.top() - screenMargin;
    const int needed = bubble.height() + arrowHeight;
    // When neither side has room the larger one is taken, and a tie goes below.
    p.below = needed <= roomBelow || roomBelow >= roomAbove;
    const double centre = anchor.left() + anchor.width() / 2.0;
    int x = static_cast<int>(std::lround(centre - bubble.width() / 2.0));
    x = std::min(x, screen.right() + 1 - screenMargin - bubble.width());
    // The left and top limits are applied last, so a bubble larger than the screen keeps its
    // top-left corner visible.
    x = std::max(x, screen.left() + screenMargin);
    int y = p.below ? anchor.bottom() + 1 + arrowHeight : anchor.top() - arrowHeight - bubble.height();
    y = std::min(y, screen.bottom() + 1 - screenMargin - bubble.height());
    y = std::max(y, screen.top() + screenMargin);
    p.bubble = QRect(QPoint(x, y), bubble);
    const double lo = bubbleRadius + arrowHalfWidth;
    // std::clamp needs its low bound not above its high one, which a bubble narrower than 44 would
    // otherwise break.
    const double hi = std::max(lo, bubble.width() - bubbleRadius - arrowHalfWidth);
    p.arrowX = std::clamp(centre - x, lo, hi);
    return p;
}

void PopoverWindow::open(QWidget* focus) {
    layoutContent();
    if (QWidget* a = anchor_.data()) {
        const QRect anchorRect(a->mapToGlobal(QPoint(0, 0)), a->size());
        // screenAt finds nothing when the anchor's centre lies off every screen; the anchor's own
        // screen then stands in.
        QScreen* screen = QGuiApplication::screenAt(anchorRect.center());
        if (!screen) screen = a->screen();
        // The whole window, its shadow margin included, stays on the screen.
        const QRect area = (screen ? screen->availableGeometry() : QRect(anchorRect.topLeft(), QSize(4000, 4000)))
                               .adjusted(margin_, margin_, -margin_, -margin_);
        const Placement p = place(anchorRect, content_ ? content_->size() : QSize(), area);
        below_ = p.below;
        arrowX_ = p.arrowX;
        // Needed a second time because below_ may have changed, which moves the content within the
        // window; the move below relies on the updated bubble offset.
        layoutContent();
        const QRect b = bubbleRect();
        move(p.bubble.topLeft() - b.topLeft());
        if (screen) setScreen(screen);
    }
    // The mask has to follow placement, since the outline depends on below_ and arrowX_.
    if (!translucent_) setMask(QRegion(bubblePath().toFillPolygon().toPolygon()));
    show();
    raise();
    activateWindow();
    QWidget* target = focus ? focus : content_;
    if (target) target->setFocus(Qt::PopupFocusReason);
}

QPainterPath PopoverWindow::bubblePath() const {
    const QRectF b = QRectF(bubbleRect());
    QPainterPath path = continuousRoundedRect(b, bubbleRadius);
    QPainterPath arrow;
    const double x = b.left() + arrowX_;
    if (below_) {
        // The arrow's base dips one point into the bubble so that the two shapes overlap and unite
        // into a single outline.
        arrow.moveTo(x - arrowHalfWidth, b.top() + 1);
        arrow.lineTo(x, b.top() - arrowHeight);
        arrow.lineTo(x + arrowHalfWidth, b.top() + 1);
    } else {
        arrow.moveTo(x - arrowHalfWidth, b.bottom() - 1);
        arrow.lineTo(x, b.bottom() + arrowHeight);
        arrow.lineTo(x + arrowHalfWidth, b.bottom() - 1);
    }
    arrow.closeSubpath();
    return path.united(arrow);
}

void PopoverWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, translucent_);
    const QPainterPath bubble = bubblePath();
    if (translucent_) {
        // Transparent pixels drawn with SourceOver would change nothing; Source replaces what is
        // there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintRoundedShadow(p, QRectF(bubbleRect()), bubbleRadius, deskInk.withOpacity(0.22), 12, QPointF(0, 4));
    }
    // An opaque light base under the surface: the popover's own material.
    p.fillPath(bubble, QColor(deskPaper));
    if (surface_) {
        p.save();
        p.setClipPath(bubble);
        surface_(p, QRectF(bubbleRect()).adjusted(-reach_, -reach_, reach_, reach_));
        p.restore();
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(deskInk.withOpacity(0.14)), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bubble);
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
    // The shadow margin lies outside this path, so a click on the shadow also counts as outside.
    if (!bubblePath().contains(event->position())) {
        // A click on the anchor closes the popover and goes no further, so the anchor does
        // not open it again; any other click outside also reaches what lies there.
        const QPoint global = event->globalPosition().toPoint();
        QWidget* a = anchor_.data();
        const bool onAnchor = a && QRect(a->mapToGlobal(QPoint(0, 0)), a->size()).contains(global);
        setAttribute(Qt::WA_NoMouseReplay, onAnchor);
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PopoverWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // close() also hides the window, so this handler and hideEvent can both run for one closing.
    // The flag lets the signal out once, and is set before emitting so that a slot which hides the
    // popover does not trigger it again.
    if (!closedSent_) {
        closedSent_ = true;
        emit closed();
    }
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!closedSent_) {
        closedSent_ = true;
        emit closed();
    }
}

}  // namespace pemblo
