/*
 * Follows one rectangle from the first press to the report, with every step working in y-up
 * surface coordinates. A press sets anchor_ and a draft, a drag reshapes the draft, and a release
 * aligns it to the pixel or point grid and checks its size. In interactive mode the result becomes
 * selection_ and waits for the toolbar or Return; otherwise it goes straight to pick_. Painting
 * and the size label read the same state through rectInPlay, so the picture matches what a release
 * would commit. While anchor_ is set, hover updates do nothing.
 */
#include "main/capture/SelectionSurface.h"

#include "main/capture/RegionGeometry.h"
#include "main/common/DrawingHelpers.h"
#include "main/common/Localization.h"
#include "platform/core/Geometry.h"
#include "platform/symbols/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {

const QColor kAccent = QColor::fromRgbF(0.54f, 0.82f, 0.32f, 1);
const QColor kDimming = QColor::fromRgbF(0, 0, 0, 0.46f);
const QColor kInside = QColor::fromRgbF(0, 0, 0, 0.025f);
const QColor kPill = QColor::fromRgbF(0.06f, 0.12f, 0.08f, 0.94f);
const QColor kToolbar = QColor::fromRgbF(0.06f, 0.13f, 0.085f, 0.93f);

// In points, on both sides of an edge: a wide selection whose left edge is at x = 100 can be
// caught from about 93 to 107.
constexpr double kEdgeZone = 7;
constexpr double kDragThreshold = 4;
// The smallest side, in points, accepted when the surface is not interactive: a drag of 30 by 200
// is dropped.
constexpr double kStreamMinimum = 32;

// Where a point lies against the edge zones of a committed selection.
struct EdgeZone {
    bool inZone = false;
    bool inside = false;  // inside the selection itself
    bool nearVertical = false;
    bool nearHorizontal = false;
};

EdgeZone edgeZone(const QRectF& s, QPointF p) {
    EdgeZone z;
    z.inZone = geo::contains(geo::insetBy(s, -kEdgeZone, -kEdgeZone), p);
    z.inside = geo::contains(s, p);
    if (!z.inZone) return z;
    const double dx = std::min(std::abs(p.x() - geo::minX(s)), std::abs(p.x() - geo::maxX(s)));
    const double dy = std::min(std::abs(p.y() - geo::minY(s)), std::abs(p.y() - geo::maxY(s)));
    // The cap of a third leaves a body to move on small selections. At a width of 9 the limit is
    // 3, so the middle third is near neither side; with 7 the two zones would cover all of it.
    z.nearVertical = dx <= std::min(s.width() / 3, kEdgeZone);
    z.nearHorizontal = dy <= std::min(s.height() / 3, kEdgeZone);
    return z;
}

// Clips to the bounds, keeping a zero-sized rectangle that lies inside them.
QRectF clipped(const QRectF& r, const QRectF& b) {
    const double x0 = std::max(geo::minX(r), geo::minX(b));
    const double y0 = std::max(geo::minY(r), geo::minY(b));
    const double x1 = std::min(geo::maxX(r), geo::maxX(b));
    const double y1 = std::min(geo::maxY(r), geo::maxY(b));
    // The strict comparison lets a zero-sized rectangle inside the bounds pass through. Without
    // this return, one wholly outside would get a negative size: x from 120 to 140 against bounds
    // ending at 100 gives x0 = 120 and x1 = 100.
    if (x1 < x0 || y1 < y0) return QRectF(x0, y0, 0, 0);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// QRectF's own == forgives small differences; the hover highlight compares exactly.
bool sameRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
    // Two absent rectangles are equal; one absent and one present differ.
    if (!a || !b) return a.has_value() == b.has_value();
    return a->x() == b->x() && a->y() == b->y() && a->width() == b->width() && a->height() == b->height();
}

QFont labelFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// The rounded, dark plate behind the toolbar's buttons.
class ToolbarPlate : public QWidget {
public:
    explicit ToolbarPlate(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kToolbar);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// The #extract rules match the object name that makeToolbar gives the button, so the two must
// change together.
const char* kToolbarStyle = R"(
QPushButton {
    color: white;
    font-size: 13px;
    background-color: rgba(255, 255, 255, 28);
    border: 1px solid rgba(255, 255, 255, 36);
    border-radius: 6px;
    padding: 5px 10px;
}
QPushButton:hover { background-color: rgba(255, 255, 255, 48); }
QPushButton:pressed { background-color: rgba(255, 255, 255, 16); }
QPushButton#extract { background-color: rgb(69, 133, 56); border-color: rgb(69, 133, 56); }
QPushButton#extract:hover { background-color: rgb(82, 150, 68); }
QPushButton#extract:pressed { background-color: rgb(56, 112, 45); }
)";

}  // namespace

SelectionSurface::SelectionSurface(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends moves only while a button is held, and neither the hover
    // highlight nor the cursor would follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // The plate exists from the start, so hideToolbar and toolbarShown need no null check; its
    // buttons are built at the first showing.
    tools_ = new ToolbarPlate(this);
    tools_->hide();
}

void SelectionSurface::setBackdrop(QImage backdrop) {
    backdrop_ = std::move(backdrop);
    // Over a frozen picture every pixel is painted here: nothing beneath is drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent, !backdrop_.isNull());
    update();
}

QRectF SelectionSurface::surfaceBounds() const { return QRectF(0, 0, width(), height()); }

// The flip is its own inverse: at a height of 1000, y = 200 becomes 800 and 800 becomes 200.
QPointF SelectionSurface::surfacePoint(QPointF w) const { return QPointF(w.x(), height() - w.y()); }

QRectF SelectionSurface::widgetRect(const QRectF& r) const {
    // A widget rectangle starts at its top, which is maxY here: at a height of 1000, y = 100 with
    // height 50 starts at 850.
    return QRectF(r.x(), height() - geo::maxY(r), r.width(), r.height());
}

QRectF SelectionSurface::aligned(const QRectF& r) const {
    const double s = interactive_ ? pixelScale_ : 1.0;
    // The edges are rounded, not the size, so each lands on the grid. At scale 2, x from 10.3 to
    // 20.4 becomes 21 / 2 = 10.5 to 41 / 2 = 20.5. The scale must not be zero.
    const double x0 = std::round(geo::minX(r) * s) / s;
    const double y0 = std::round(geo::minY(r) * s) / s;
    const double x1 = std::round(geo::maxX(r) * s) / s;
    const double y1 = std::round(geo::maxY(r) * s) / s;
    return clipped(QRectF(x0, y0, x1 - x0, y1 - y0), surfaceBounds());
}

std::optional<QRectF> SelectionSurface::candidate(QPointF p) const {
    if (selection_) return std::nullopt;
    if (!geo::contains(surfaceBounds(), p)) return std::nullopt;
    // The first match wins, so the order of windowRects_ decides between overlapping windows.
    const auto hit =
        std::find_if(windowRects_.begin(), windowRects_.end(), [&](const QRectF& r) { return geo::contains(r, p); });
    if (hit == windowRects_.end()) return std::nullopt;
    const QRectF r = aligned(*hit);
    // Tested after clipping to the screen, so a window with only a sliver on this screen is not
    // offered. The search does not go on to a window listed later.
    if (r.width() < minimumScreenshotSize || r.height() < minimumScreenshotSize) return std::nullopt;
    return r;
}

void SelectionSurface::updatePreview(QPointF p) {
    if (anchor_) return;
    const auto c = candidate(p);
    if (!sameRect(c, preview_)) {
        preview_ = c;
        update();
    }
}

void SelectionSurface::clearSelection() {
    selection_.reset();
    preview_.reset();
    // An empty list ends window hover and also makes label() show the hint that speaks of dragging
    // only.
    windowRects_.clear();
    hideToolbar();
    update();
}

void SelectionSurface::updateCursor(QPointF p) {
    Qt::CursorShape shape = Qt::CrossCursor;
    if (selection_) {
        // These cases mirror the ones in press, so the cursor shows what a press here would do.
        // Change both together.
        const EdgeZone z = edgeZone(*selection_, p);
        if (z.inZone) {
            if (z.nearVertical && z.nearHorizontal)
                shape = Qt::CrossCursor;
            else if (z.nearVertical)
                shape = Qt::SizeHorCursor;
            else if (z.nearHorizontal)
                shape = Qt::SizeVerCursor;
            else if (z.inside)
                shape = Qt::OpenHandCursor;
        }
    }
    setCursor(shape);
}

void SelectionSurface::press(QPointF p) {
    // There is an overlay on each screen; the pressed one must take the keyboard for Escape and
    // Return to reach it.
    window()->activateWindow();
    setFocus(Qt::MouseFocusReason);
    anchor_ = p;
    pressedCandidate_ = candidate(p);
    preview_.reset();
    if (!selection_) {
        // Over a window the draft is already the whole window, so a release without a drag takes
        // it.
        draft_ = pressedCandidate_ ? *pressedCandidate_ : QRectF(p, QSizeF(0, 0));
    } else {
        const QRectF s = *selection_;
        const EdgeZone z = edgeZone(s, p);
        const auto horizontalSide = [&] {
            return std::abs(p.x() - geo::minX(s)) <= std::abs(p.x() - geo::maxX(s)) ? RegionEdges::left
                                                                                    : RegionEdges::right;
        };
        // Absent means that a new rectangle starts; present but empty means that the selection is
        // moved.
        std::optional<RegionEdges> edges;
        // With y up, the lower edge is minY. For a selection at (100, 100) of 200 by 100, a press
        // at (298, 103) is 3 from the bottom and 2 from the right, so that corner is dragged.
        if (z.inZone && z.nearHorizontal) {
            RegionEdges e = std::abs(p.y() - geo::minY(s)) <= std::abs(p.y() - geo::maxY(s)) ? RegionEdges::bottom
                                                                                             : RegionEdges::top;
            if (z.nearVertical) e |= horizontalSide();
            edges = e;
        } else if (z.inZone && z.nearVertical) {
            edges = RegionEdges(horizontalSide());
        } else if (z.inside) {
            edges = RegionEdges();
            setCursor(Qt::ClosedHandCursor);
        }
        if (edges) {
            adjustment_ = Adjustment{s, *edges};
            draft_ = s;
        } else {
            // The old selection_ stays until release replaces it, so a drag that ends too small
            // brings it back.
            draft_ = QRectF(p, QSizeF(0, 0));
        }
    }
    hideToolbar();
    update();
}

void SelectionSurface::drag(QPointF p) {
    if (!anchor_) return;
    const QPointF d = p - *anchor_;
    if (pressedCandidate_) {
        // The larger of the two offsets counts: (3, 3) is still a click on the window, (4, 0)
        // starts a free rectangle.
        if (std::max(std::abs(d.x()), std::abs(d.y())) < kDragThreshold) return;
        // Once dropped, the window does not come back when the pointer returns to the anchor.
        pressedCandidate_.reset();
    }
    if (!adjustment_) {
        draft_ = clipped(enclosingRect(*anchor_, p), surfaceBounds());
    } else {
        // Computed from the rectangle at the press and the whole offset since then, not from the
        // last draft, so errors do not add up over many moves.
        draft_ = RegionGeometry::adjusted(adjustment_->original, d, adjustment_->edges, surfaceBounds(),
                                          minimumScreenshotSize);
    }
    update();
}

void SelectionSurface::release(QPointF p) {
    if (!anchor_) return;
    // The release may come at a point that no move event reported.
    drag(p);
    std::optional<QRectF> r;
    if (draft_) r = aligned(*draft_);
    // The press state is cleared before any callback runs, and updatePreview below does nothing
    // while anchor_ is set.
    anchor_.reset();
    draft_.reset();
    pressedCandidate_.reset();
    adjustment_.reset();
    const double minimum = interactive_ ? minimumScreenshotSize : kStreamMinimum;
    // The size is checked after alignment. A plain click outside any window gives a zero-sized
    // draft, fails here and leaves selection_ as it was.
    if (r && r->width() >= minimum && r->height() >= minimum) {
        if (!interactive_) {
            // Without interaction there is no committed state: selection_ stays absent, so the
            // toolbar is not shown.
            if (pick_) pick_(*r, RegionAction::edit);
            return;
        }
        selection_ = *r;
        windowRects_.clear();
        // The controller clears the selections on the other screens from here, which keeps a
        // single one overall.
        if (didCommit_) didCommit_();
    }
    // The press hid the toolbar, so it must return even when the drag was too small and the
    // earlier selection stands.
    if (selection_)
        showToolbar();
    else
        hideToolbar();
    updateCursor(p);
    updatePreview(p);
    update();
}

void SelectionSurface::pointerMoved(QPointF p) {
    // During a press the cursor chosen at its start stays, such as the closed hand of a move.
    if (!anchor_) updateCursor(p);
    updatePreview(p);
}

void SelectionSurface::pointerExited() {
    preview_.reset();
    update();
}

void SelectionSurface::rightPress() {
    if (cancel_) cancel_();
}

bool SelectionSurface::key(int qtKey) {
    if (qtKey == Qt::Key_Escape) {
        // Escape counts as handled even when no cancel callback is installed.
        if (cancel_) cancel_();
        return true;
    }
    if (qtKey == Qt::Key_Return && selection_) {
        report(RegionAction::edit);
        return true;
    }
    return false;
}

void SelectionSurface::report(RegionAction action) {
    if (selection_ && pick_) pick_(*selection_, action);
}

void SelectionSurface::extract() { report(RegionAction::text); }
void SelectionSurface::copyImage() { report(RegionAction::copy); }
void SelectionSurface::edit() { report(RegionAction::edit); }
void SelectionSurface::cancelPick() {
    if (cancel_) cancel_();
}

// Drawing.

std::optional<QRectF> SelectionSurface::rectInPlay() const {
    // A draft hides the selection, even a zero-sized one: right after a press on an empty spot
    // nothing is in play and the whole screen is dimmed.
    const std::optional<QRectF>& r = draft_ ? draft_ : selection_ ? selection_ : preview_;
    if (!r || geo::isEmpty(*r)) return std::nullopt;
    return aligned(*r);
}

SelectionSurface::Label SelectionSurface::label() const {
    const QRectF b = surfaceBounds();
    Label l;
    if (const auto r = rectInPlay()) {
        // Sizes are shown in device pixels: 100.5 points at scale 2 reads 201.
        const auto w = static_cast<long long>(std::llround(r->width() * pixelScale_));
        const auto h = static_cast<long long>(std::llround(r->height() * pixelScale_));
        l.text = QString::number(w) + QStringLiteral(" × ") + QString::number(h) + QStringLiteral(" px");
        l.centreX = geo::minX(*r) + 52;
        // The pill goes above the rectangle unless fewer than 33 points are left there. With a
        // screen height of 1000, a top edge at 960 puts it at 967; one at 980 puts it inside, at
        // 951.
        l.baseY = geo::maxY(*r) + 33 > geo::maxY(b) ? geo::maxY(*r) - 29 : geo::maxY(*r) + 7;
    } else {
        l.text = title_ +
                 (windowRects_.empty() ? L("   ·   拖动框选，Esc 取消") : L("   ·   单击选窗口，拖动框选，Esc 取消"));
        l.centreX = geo::midX(b);
        l.baseY = geo::maxY(b) - 65;
    }
    return l;
}

void SelectionSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The frozen picture is a plain blit of pixels at the screen's own density.
    if (!backdrop_.isNull()) p.drawImage(QRectF(rect()), backdrop_);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF bounds = surfaceBounds();
    const auto inPlay = rectInPlay();
    p.save();
    // Flips the painter so that the rectangles below are drawn in surface coordinates. It is
    // undone before the label, whose text would otherwise be upside down.
    p.translate(0, height());
    p.scale(1, -1);
    QPainterPath dim;
    // With the odd-even rule the second rectangle becomes a hole in the dimming.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(bounds);
    if (inPlay) dim.addRect(*inPlay);
    p.fillPath(dim, kDimming);
    if (inPlay) {
        const QRectF r = *inPlay;
        p.fillRect(r, kInside);
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        if (selection_ && !anchor_) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            for (double x : {geo::minX(r), geo::midX(r), geo::maxX(r)})
                for (double y : {geo::minY(r), geo::midY(r), geo::maxY(r)}) {
                    // Skips the centre, leaving eight handles. The exact comparison works because
                    // x and y come from the same calls.
                    if (x == geo::midX(r) && y == geo::midY(r)) continue;
                    p.drawRoundedRect(QRectF(x - 3, y - 3, 6, 6), 2, 2);
                }
        }
    }
    p.restore();

    const Label l = label();
    const QFont font = labelFont(this->font());
    // Measured with the same font that draws the text, so the pill fits it.
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(l.text), metrics.height());
    const QRectF pill = RegionGeometry::labelPill(text, l.centreX, l.baseY, bounds);
    p.setPen(Qt::NoPen);
    p.setBrush(kPill);
    p.drawRoundedRect(widgetRect(pill), 7, 7);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(widgetRect(QRectF(pill.x() + 10, pill.y() + 5, text.width(), text.height())),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.text);
}

// Toolbar.

void SelectionSurface::makeToolbar() {
    tools_->setStyleSheet(QString::fromLatin1(kToolbarStyle));
    toolStack_ = new QWidget(tools_);
    auto* row = new QHBoxLayout(toolStack_);
    row->setSpacing(5);
    row->setContentsMargins(8, 6, 8, 6);
    struct Button {
        const char* title;
        const char* symbol;
        void (SelectionSurface::*action)();
        const char* name;
    };
    const Button buttons[] = {
        {"提取文字", "text.viewfinder", &SelectionSurface::extract, "extract"},
        {"复制图片", "doc.on.doc", &SelectionSurface::copyImage, "copyImage"},
        {"标注和保存", "pencil", &SelectionSurface::edit, "edit"},
        {"取消", "xmark", &SelectionSurface::cancelPick, "cancelPick"},
    };
    for (const Button& b : buttons) {
        const QString title = L(b.title);
        auto* button = new QPushButton(Symbols::icon(QString::fromLatin1(b.symbol), 14, Qt::white), title, toolStack_);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAccessibleName(title);
        button->setIconSize(QSize(14, 14));
        // A click on a button must not take the keyboard focus from the surface, which handles
        // Escape and Return.
        button->setFocusPolicy(Qt::NoFocus);
        // Without its own cursor a button would inherit the one last set on the surface.
        button->setCursor(Qt::ArrowCursor);
        connect(button, &QPushButton::clicked, this, b.action);
        row->addWidget(button);
        // These pointers do not own the buttons; toolStack_ does, as their Qt parent.
        buttons_.push_back(button);
    }
}

void SelectionSurface::showToolbar() {
    if (!selection_) return;
    if (!toolStack_) makeToolbar();
    const QSize z = toolStack_->sizeHint();
    // Placed anew at each showing, since the selection may have moved. Only the position is
    // rounded below; the size stays the layout's own.
    toolbarFrame_ = RegionGeometry::toolbar(*selection_, surfaceBounds(), QSizeF(z));
    const QRectF w = widgetRect(toolbarFrame_);
    tools_->setGeometry(
        QRect(static_cast<int>(std::round(w.x())), static_cast<int>(std::round(w.y())), z.width(), z.height()));
    toolStack_->setGeometry(tools_->rect());
    tools_->show();
    tools_->raise();
}

void SelectionSurface::hideToolbar() { tools_->hide(); }

// Tells whether the toolbar itself was hidden, so the answer does not depend on the surface's
// window being on screen.
bool SelectionSurface::toolbarShown() const { return !tools_->isHidden(); }

QRectF SelectionSurface::toolbarFrame() const { return toolbarFrame_; }

std::vector<QPushButton*> SelectionSurface::toolbarButtons() const { return buttons_; }

// Qt events, converted to surface coordinates.

void SelectionSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        press(surfacePoint(event->position()));
    else if (event->button() == Qt::RightButton)
        rightPress();
}

void SelectionSurface::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = surfacePoint(event->position());
    if (anchor_ && (event->buttons() & Qt::LeftButton))
        drag(p);
    else
        pointerMoved(p);
}

void SelectionSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) release(surfacePoint(event->position()));
}

void SelectionSurface::keyPressEvent(QKeyEvent* event) {
    // Keys not used here go to the base class, which lets them pass on to the parent widget.
    if (!key(event->key())) QWidget::keyPressEvent(event);
}

// Highlights the window under the pointer on entry, without waiting for a move.
void SelectionSurface::enterEvent(QEnterEvent* event) { pointerMoved(surfacePoint(event->position())); }

void SelectionSurface::leaveEvent(QEvent*) { pointerExited(); }

}  // namespace pemblo
