/*
 * Keeps a drawing surface over the recorded region and switches the window between letting clicks
 * through and taking them. Marking mode, the still and the compositor's state together decide the
 * window's shape, which reshape() works out again whenever one of them changes. A still is
 * accepted while marking is on, so setMarking(true) has to come before setBackdrop().
 */
#include "main/floating/AnnotationOverlay.h"

#include "main/common/Localization.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "platform/windows/Compositor.h"
#include "platform/windows/FloatingWindow.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace pemblo {

AnnotationOverlay::AnnotationOverlay(const CaptureArea& area, std::shared_ptr<MarkDocument> document)
    : CapturePanel(area.desktopRect()), area_(area), document_(std::move(document)) {
    setObjectName(QStringLiteral("annotationOverlay"));
    setWindowTitle(L("屏幕标注"));
    // Asked for before prepare() makes the native window, which takes its visual then.
    setAttribute(Qt::WA_TranslucentBackground);
    FloatingWindow::prepare(this, true);
    surface_ = new DrawingSurface(*document_, std::nullopt);
    surface_->setDrawingEnabled(false);
    surface_->installEventFilter(this);
    setContentView(surface_);
    connect(&Compositor::watcher(), &Compositor::changed, this, [this](bool) { reshape(); });
}

// The surface is built on *document_, so it is deleted here, before the members and this object's
// share of the document go.
AnnotationOverlay::~AnnotationOverlay() { delete surface_; }

void AnnotationOverlay::setMarking(bool marking) {
    // Set first, because reshape() below reads it.
    marking_ = marking;
    if (!marking) keyboard_.release();
    if (!marking) backdrop_ = QImage();
    FloatingWindow::setClickThrough(this, !marking);
    reshape();
    update();
}

void AnnotationOverlay::setBackdrop(const QImage& still) {
    if (!marking_) return;
    backdrop_ = still;
    reshape();
    update();
}

bool AnnotationOverlay::needsBackdrop() const { return marking_ && !Compositor::running(screen()); }

bool AnnotationOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the release before the surface does. The zero timer puts the look for a text
    // field off until the surface has handled it.
    if (watched == surface_ && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, [this] { followTextField(); });
    return CapturePanel::eventFilter(watched, event);
}

void AnnotationOverlay::followTextField() {
    QLineEdit* field = surface_->textField();
    // A keyboard already held means a field is being served, so it is not grabbed or connected a
    // second time.
    if (!field || !marking_ || keyboard_.active() || !windowHandle()) return;
    keyboard_.grab(windowHandle());
    field->setFocus(Qt::OtherFocusReason);
    connect(field, &QObject::destroyed, this, [this] { keyboard_.release(); });
}

void AnnotationOverlay::marksChanged() {
    surface_->update();
    if (!marking_) reshape();
}

void AnnotationOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode replaces what is there, alpha included; blending a transparent fill over old
    // pixels would leave them standing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!backdrop_.isNull())
        p.drawImage(QRectF(rect()), backdrop_);
    else
        p.fillRect(rect(), Qt::transparent);
}

void AnnotationOverlay::showEvent(QShowEvent* event) {
    CapturePanel::showEvent(event);
    FloatingWindow::shown(this, !marking_);
    reshape();
}

void AnnotationOverlay::reshape() {
    // A hidden window is skipped, since showEvent() calls this again.
    if (!isVisible()) return;
    if (Compositor::running(screen()) || (marking_ && !backdrop_.isNull())) {
        FloatingWindow::setShape(this, QRegion());
        return;
    }
    // Exactly the pixels the marks paint.
    FloatingWindow::setShapeToPainting(
        this, [this](QPainter& p) { surface_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren); });
}

}  // namespace pemblo
