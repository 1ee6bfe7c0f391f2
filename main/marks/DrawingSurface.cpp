/*
 * Translates mouse input into calls on the document and paints what the document holds. A left
 * press first commits any open text field, then samples a colour, starts adjusting a mark, opens a
 * new text field or begins a stroke. Moves feed the running adjustment or stroke, and the release
 * closes it through endGesture(). Positions reach the document in canvas points; zoom_ enters only
 * where the widget is sized, painted, hit or given its text field.
 */
#include "main/marks/DrawingSurface.h"

#include "main/common/Localization.h"
#include "main/marks/AnnotateImage.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {

constexpr double pickDistance = 8;  // screen points
constexpr double fieldHeight = 30;  // canvas points
constexpr double fieldFontSize = 15;
constexpr qsizetype maxTextLength = 240;  // characters as the user perceives them

// The first `count` grapheme clusters of `text`.
QString leadingCharacters(const QString& text, qsizetype count) {
    // Counting grapheme clusters keeps an emoji or a letter with combining accents whole, where a
    // cut by UTF-16 units could split it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count) {
        // A negative result means the text ran out before `count` clusters, so it is returned
        // uncut.
        if (finder.toNextBoundary() < 0) return text;
        ++seen;
    }
    return text.left(finder.position());
}

}  // namespace

DrawingSurface::DrawingSurface(MarkDocument& document, std::optional<QImage> image, QWidget* parent)
    : QWidget(parent), document_(&document), backgroundImage_(std::move(image)) {
    // A null image counts as none, so the later tests of backgroundImage_ also guarantee pixels to
    // read.
    if (backgroundImage_ && backgroundImage_->isNull()) backgroundImage_.reset();
    document_->setCanSampleCanvas(backgroundImage_.has_value());
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    resize(sizeHint());
    connect(document_, &MarkDocument::toolChanged, this, &DrawingSurface::updateCursor);
    connect(document_, &MarkDocument::samplingColorChanged, this, &DrawingSurface::updateCursor);
    updateCursor();
}

DrawingSurface::~DrawingSurface() = default;

QLineEdit* DrawingSurface::textField() const { return editor_.data(); }

QSize DrawingSurface::sizeHint() const {
    const QSizeF size = document_->visibleSize() * zoom_;
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void DrawingSurface::endGesture() {
    if (adjusting_) {
        document_->finishAdjustment();
        adjusting_ = false;
    }
    if (dragging_) {
        document_->end();
        dragging_ = false;
    }
}

void DrawingSurface::setDrawingEnabled(bool enabled) {
    // The move and release handlers do not check drawingEnabled_, so an open gesture has to be
    // closed here or it would go on while drawing is off.
    if (!enabled) endGesture();
    drawingEnabled_ = enabled;
    updateCursor();
    update();
}

void DrawingSurface::setZoom(double zoom) {
    // The negated test also rejects NaN. zoom_ is a divisor in canvasPoint(), so it must stay
    // positive and finite.
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    zoom_ = zoom;
    resize(sizeHint());
    updateGeometry();
    placeTextField();
    update();
}

QPointF DrawingSurface::canvasPoint(const QPointF& widgetPoint) const {
    const QSizeF size = document_->visibleSize();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // At zoom 2, widget x 300 is canvas x 150.
    return QPointF(std::clamp(widgetPoint.x() / zoom_, 0.0, std::max(size.width(), 0.0)),
                   std::clamp(widgetPoint.y() / zoom_, 0.0, std::max(size.height(), 0.0)));
}

void DrawingSurface::updateCursor() {
    if (!drawingEnabled_) {
        unsetCursor();
        return;
    }
    const bool arrow = !document_->samplingColor() && document_->tool() == MarkTool::select;
    setCursor(arrow ? Qt::ArrowCursor : Qt::CrossCursor);
}

void DrawingSurface::mousePressEvent(QMouseEvent* event) {
    if (!drawingEnabled_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Runs before anything else, so typed text is kept and openTextField() never replaces a field
    // that is still open.
    commitText();
    const QPointF p = canvasPoint(event->position());

    // Tested before adjusting, so a click on a mark still picks a colour. The mode ends after one
    // click, even if no colour results.
    if (document_->samplingColor() && backgroundImage_) {
        document_->setSamplingColor(false);
        sampleColor(p);
        return;
    }
    // The tolerance shrinks in canvas points as the view grows: 8 screen points are 4 canvas
    // points at zoom 2. A successful adjustment takes precedence over the current tool.
    adjusting_ = document_->beginAdjustment(p, pickDistance / zoom_);
    if (adjusting_) return;
    const MarkTool tool = document_->tool();
    if (tool == MarkTool::select) return;
    if (tool == MarkTool::text) {
        openTextField(p);
        return;
    }
    dragging_ = true;
    document_->begin(p);
}

void DrawingSurface::mouseMoveEvent(QMouseEvent* event) {
    if (!adjusting_ && !dragging_) return;
    const QPointF p = canvasPoint(event->position());
    if (adjusting_) document_->adjust(p);
    if (dragging_) document_->extend(p);
}

void DrawingSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || (!adjusting_ && !dragging_)) return;
    // Feeds the release position in as a last move, so the gesture ends where the button was let
    // go.
    mouseMoveEvent(event);
    endGesture();
}

void DrawingSurface::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && document_->samplingColor()) {
        document_->setSamplingColor(false);
        updateCursor();
        return;
    }
    // An ignored key event travels on to the parent widget.
    event->ignore();
}

void DrawingSurface::sampleColor(const QPointF& p) {
    const QImage& image = *backgroundImage_;
    const QSizeF size = document_->visibleSize();
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    // A point on the far edge would land one past the last pixel: for an image 200 wide on a
    // canvas of 100, x 100 gives 200 and is cut to 199.
    const auto x = std::min(static_cast<std::int64_t>(image.width() * p.x() / size.width()),
                            static_cast<std::int64_t>(image.width()) - 1);
    const auto y = std::min(static_cast<std::int64_t>(image.height() * p.y() / size.height()),
                            static_cast<std::int64_t>(image.height()) - 1);
    if (x < 0 || y < 0) return;
    // The background itself, never the mosaic preview: a sample over a mosaic picks the
    // colour underneath.
    const QColor colour = image.pixelColor(static_cast<int>(x), static_cast<int>(y));
    if (const auto picked = MarkColor::fromColor(colour, document_->sampleOpacity())) document_->applyColor(*picked);
}

void DrawingSurface::openTextField(const QPointF& p) {
    const QSizeF size = document_->visibleSize();
    // The field is 12 points narrower than the canvas, within 90 to 280: a canvas of 200 gives
    // 188, one of 800 gives 280.
    textWidth_ = std::min(std::max(size.width() - 12, 90.0), 280.0);
    // Shifts the field left when it would cross the right edge: on a canvas of 800, a press at 700
    // puts it at 520. If the canvas is narrower than the field, it starts at 0.
    const double x = std::max(std::min(p.x(), size.width() - textWidth_), 0.0);
    const double y = std::max(std::min(p.y(), size.height() - 32), 0.0);
    textPoint_ = QPointF(x, y);

    auto* field = new QLineEdit(this);
    field->setPlaceholderText(L("输入文字，按回车"));
    field->setAttribute(Qt::WA_InputMethodEnabled);
    connect(field, &QLineEdit::returnPressed, this, &DrawingSurface::commitText);
    // Must be set before placeTextField(), which does nothing without editor_.
    editor_ = field;
    placeTextField();
    field->show();
    window()->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
}

void DrawingSurface::placeTextField() {
    if (!editor_ || !textPoint_) return;
    QFont font = editor_->font();
    // QFont needs a pixel size above 0, hence the lower bound at small zooms; at zoom 2 the size
    // is 30.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fieldFontSize * zoom_))));
    editor_->setFont(font);
    editor_->setGeometry(
        QRectF(textPoint_->x() * zoom_, textPoint_->y() * zoom_, textWidth_ * zoom_, fieldHeight * zoom_).toRect());
}

void DrawingSurface::commitText() {
    if (!editor_ || !textPoint_) return;
    const QString text = editor_->text().trimmed();
    const QPointF at = *textPoint_;
    QLineEdit* field = editor_;
    // Both members are cleared before the field is hidden and the document is called, so a nested
    // call returns at once and cannot add the text twice.
    editor_ = nullptr;
    textPoint_.reset();
    field->hide();
    // Deletion is deferred because this can run inside the field's own returnPressed signal.
    field->deleteLater();
    if (text.isEmpty()) return;
    // The text tool is named explicitly, as the document's current tool may have changed since the
    // field was opened.
    document_->begin(at, leadingCharacters(text, maxTextLength), MarkTool::text);
    document_->end();
}

void DrawingSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.scale(zoom_, zoom_);
    const QSizeF size = document_->visibleSize();
    const std::vector<Mark> marks = document_->renderedMarks();

    if (backgroundImage_) {
        const QImage& image = *backgroundImage_;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), size), image);
        // The mosaic preview: the same blocks as annotateImage's preview, filled straight
        // over the background in image pixels, so no full-size copy is made per pass.
        const std::vector<Mark> mosaics = nonEmptyMosaics(marks);
        if (!mosaics.empty() && size.width() > 0 && size.height() > 0) {
            const double sx = image.width() / size.width(), sy = image.height() / size.height();
            painter.save();
            // Makes one painter unit one image pixel, as paintMosaics() expects: with an image
            // 2000 wide on a canvas of 1000, sx is 2 and the painter shrinks by half.
            painter.scale(1 / sx, 1 / sy);
            // Only the blocks of the exposed area: a long image under a large mosaic would
            // otherwise fill every block of the whole image on each pass.
            const QRectF exposed = QRectF(event->rect()).adjusted(-1, -1, 1, 1);
            // Widget pixels go to canvas points and then to image pixels: at zoom 0.5 and sx 2, a
            // width of 100 becomes 200 and then 400.
            const QRectF pixels(exposed.x() / zoom_ * sx, exposed.y() / zoom_ * sy, exposed.width() / zoom_ * sx,
                                exposed.height() / zoom_ * sy);
            paintMosaics(painter, image, mosaics, sx, sy, {}, pixels);
            painter.restore();
        }
    }
    // The scale is 1 because the painter already carries the zoom; marks come after the mosaic
    // blocks so that they stay on top.
    for (const Mark& mark : marks) mark.draw(painter, 1);
    if (drawingEnabled_)
        if (const auto selected = document_->selectedMark()) selected->drawSelection(painter, zoom_);
}

}  // namespace pemblo
