/*
 * Provides the hand-painted widgets of the text recognition window: a titled card, an image
 * viewer, a flat text button, a busy indicator and a symbol. Setters store a value and ask for a
 * repaint, and the paint handlers work from that stored state. The card and the viewer take a dark
 * flag and look up their colours, while the smaller widgets are handed a finished colour. In the
 * viewer, image, mode and viewport size decide the scroll ranges, and the ranges and scroll values
 * then decide where the image lands, so ranges must be brought up to date before anything is
 * centred or drawn.
 */
#include "main/text/TextWindowParts.h"

#include "main/style/Shapes.h"
#include "main/style/WidgetStyle.h"
#include "main/text/TextWindowColors.h"
#include "platform/symbols/Symbols.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pemblo::textwindow {

namespace {

QPainterPath rounded(const QRectF& rect, double radius) { return continuousRoundedRect(rect, radius); }

}  // namespace

// MARK: Pane

Pane::Pane(QWidget* parent)
    : QWidget(parent),
      symbolLabel_(new SymbolLabel(QString(), 15, this)),
      titleLabel_(new QLabel(this)),
      trailing_(new QHBoxLayout),
      column_(new QVBoxLayout(this)) {
    // Inside the border.
    column_->setContentsMargins(1, 1, 1, 1);
    column_->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("paneHeader"));
    header->setFixedHeight(40);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(13, 0, 13, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel_);
    titleLabel_->setFont(systemFont(13, QFont::DemiBold));
    row->addWidget(titleLabel_);
    row->addStretch(1);
    trailing_->setContentsMargins(0, 0, 0, 0);
    trailing_->setSpacing(8);
    // The layout was created without a parent; adding it to the header row gives it an owner. It
    // sits after the stretch, so whatever is put in it is pushed to the right edge.
    row->addLayout(trailing_);
    column_->addWidget(header);
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("paneHairline"));
    line->setFixedHeight(1);
    column_->addWidget(line);
    // Must come after the line is created, because setDark() finds it by object name and would
    // otherwise leave it uncoloured.
    setDark(false);
}

void Pane::setTitle(const QString& title, const QString& symbol) {
    title_ = title;
    symbol_ = symbol;
    titleLabel_->setText(title);
    symbolLabel_->setSymbol(symbol);
}

// The content becomes a child of the pane and, having the only stretch factor in the column, takes
// the height left under the 40-point header and the 1-point line. A second call adds another
// widget below the first rather than replacing it.
void Pane::setContent(QWidget* content) {
    content->setParent(this);
    column_->addWidget(content, 1);
}

void Pane::setDark(bool dark) {
    dark_ = dark;
    QPalette p = titleLabel_->palette();
    p.setColor(QPalette::WindowText, primary(dark));
    titleLabel_->setPalette(p);
    symbolLabel_->setColor(primary(dark));
    if (auto* line = findChild<QWidget*>(QStringLiteral("paneHairline"))) {
        QPalette lp = line->palette();
        lp.setColor(QPalette::Window, hairline(dark));
        line->setPalette(lp);
        // A plain QWidget does not fill itself from its palette unless this is set, so the line
        // would stay invisible.
        line->setAutoFillBackground(true);
    }
    update();
}

void Pane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.fillPath(rounded(r, 13), paper(dark_));
    QPen pen(hairline(dark_), 1);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A 1-wide pen straddles its path, so the half-point inset keeps the whole stroke inside the
    // widget. The radius shrinks by the same half point to stay parallel to the fill.
    p.drawPath(rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 12.5));
}

// MARK: ImagePreview

ImagePreview::ImagePreview(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("imagePreview"));
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setOriginalSize(false);
}

void ImagePreview::setImage(const QImage& image) {
    image_ = image;
    // The reduced copy is recognised by its size alone, so a new image of equal size would
    // otherwise be drawn from the old copy.
    scaled_ = QImage();
    updateScrollBars();
    if (original_) centre();
    viewport()->update();
}

// When fitted, the content is exactly the viewport, so both ranges collapse to zero and an earlier
// scroll offset is lost. Going back to original size therefore starts from the centre.
void ImagePreview::setOriginalSize(bool original) {
    original_ = original;
    const Qt::ScrollBarPolicy policy = original ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    updateScrollBars();
    if (original) centre();
    viewport()->update();
}

void ImagePreview::setDark(bool dark) {
    dark_ = dark;
    viewport()->update();
}

// Keeps 14 points free on each side and never enlarges. A 1600 x 1000 image in a 428 x 328 view
// gets min(1, 400/1600, 300/1000) = 0.25, hence 400 x 250. The lower bound of 1 keeps the scale
// positive in a view smaller than the margins.
QSizeF ImagePreview::fittedSize(const QSize& imagePixels, const QSizeF& view) {
    if (imagePixels.isEmpty()) return {};
    const double w = imagePixels.width(), h = imagePixels.height();
    const double s = std::min({1.0, std::max(view.width() - 28, 1.0) / w, std::max(view.height() - 28, 1.0) / h});
    return QSizeF(w * s, h * s);
}

QSize ImagePreview::contentSize() const {
    const QSize view = viewport()->size();
    if (!original_ || image_.isNull()) return view;
    return QSize(std::max(image_.width() + 28, view.width()), std::max(image_.height() + 28, view.height()));
}

// The ranges cover what does not fit: an image 1000 wide in a view 600 wide has content 1028 wide
// and a range of 0 to 428.
void ImagePreview::updateScrollBars() {
    const QSize content = contentSize(), view = viewport()->size();
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
}

// Uses the current maximum, so updateScrollBars() has to run first. An odd maximum rounds up: 5
// gives 3.
void ImagePreview::centre() {
    horizontalScrollBar()->setValue((horizontalScrollBar()->maximum() + 1) / 2);
    verticalScrollBar()->setValue((verticalScrollBar()->maximum() + 1) / 2);
}

// The result is in viewport coordinates. At original size, with an image 1000 wide, a view 600
// wide and a scroll value of 214, the left edge is 14 - 214 = -200, which puts the image's middle
// at 300, the middle of the view.
QRectF ImagePreview::imageRect() const {
    if (image_.isNull()) return {};
    const QSizeF view = QSizeF(viewport()->size());
    if (!original_) {
        const QSizeF size = fittedSize(image_.size(), view);
        return QRectF(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size);
    }
    const QSize content = contentSize();
    const QPointF origin((content.width() - image_.width()) / 2.0 - horizontalScrollBar()->value(),
                         (content.height() - image_.height()) / 2.0 - verticalScrollBar()->value());
    return QRectF(origin, QSizeF(image_.size()));
}

const QImage& ImagePreview::scaledFor(const QSize& devicePixels) {
    if (scaled_.size() != devicePixels) {
        // The proportions already come from fittedSize(). Keeping the aspect ratio here could
        // return a slightly different size, which would fail the test above and rescale on every
        // paint.
        scaled_ = image_.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return scaled_;
}

void ImagePreview::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // The card's lower corners are round; the matte follows them.
    QPainterPath area;
    area.addRect(QRectF(viewport()->rect()));
    // Extending the rounded shape 24 points upwards moves its top corners out of the viewport, so
    // after the intersection only the bottom ones are round.
    p.fillPath(area.intersected(rounded(QRectF(viewport()->rect()).adjusted(0, -24, 0, 0), 12)), matte(dark_));
    if (image_.isNull()) return;
    const QRectF target = imageRect();
    if (!target.intersects(QRectF(event->rect()))) return;
    paintRoundedShadow(p, target, 5, palette::black.withOpacity(dark_ ? 0.32 : 0.16), 7, QPointF(0, 3));
    p.setClipPath(rounded(target, 5));
    if (original_) {
        // Only the exposed part, at one point per pixel.
        const QRectF exposed = target.intersected(QRectF(event->rect()));
        // One point is one image pixel here, so shifting by the image's corner turns viewport
        // coordinates into image coordinates: with the left edge at -200, viewport x 0 reads from
        // pixel column 200.
        const QRectF source = exposed.translated(-target.topLeft());
        p.drawImage(exposed, image_, source);
    } else {
        const double dpr = devicePixelRatioF();
        // Scaling to device pixels keeps the copy sharp on dense screens: 400 x 250 points at a
        // ratio of 2 need 800 x 500 pixels. A very thin image can round to 0, so each side is at
        // least 1.
        const QSize device(std::max(1, static_cast<int>(std::lround(target.width() * dpr))),
                           std::max(1, static_cast<int>(std::lround(target.height() * dpr))));
        // A moderate reduction is prepared once per size; a huge image is sampled directly.
        if (static_cast<qint64>(image_.width()) * image_.height() <= 16'000'000) {
            const QImage& scaled = scaledFor(device);
            p.drawImage(target, scaled);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, image_);
        }
    }
}

// The ranges depend on the viewport size. The scroll position is kept as far as the new range
// allows, and a fitted image gets its new reduced copy at the next paint.
void ImagePreview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Repaints everything instead of shifting pixels, since the backdrop and its round corners stay
// fixed while the image moves.
void ImagePreview::scrollContentsBy(int, int) { viewport()->update(); }

// MARK: PlainButton

PlainButton::PlainButton(const QString& text, int pixelSize, bool medium, QWidget* parent)
    : QAbstractButton(parent), color_(primary(false)) {
    setText(text);
    setFont(systemFont(pixelSize, medium ? QFont::Medium : QFont::Normal));
    // Reachable with the Tab key, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void PlainButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize PlainButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 12, std::max(24, metrics.height() + 8));
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = color_;
    // Disabled takes precedence over pressed. The factor multiplies the colour's own opacity, so
    // 0.85 drops to 0.34 when disabled.
    if (!isEnabled())
        c.setAlphaF(c.alphaF() * 0.4f);
    else if (isDown())
        c.setAlphaF(c.alphaF() * 0.6f);
    p.setPen(c);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette::deskAccent.withOpacity(0.8).toQColor(), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

// MARK: Spinner

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)), color_(secondary(false)) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(16, 16);
    // Twelve steps of 83 ms make about one turn per second.
    timer_->setInterval(83);
    connect(timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
}

// The timer runs only between show and hide, so a hidden spinner causes no wake-ups.
void Spinner::showEvent(QShowEvent*) { timer_->start(); }
void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c = color_;
        // Steps since the lead passed this spoke; adding 12 keeps the remainder from going
        // negative. At phase 2, spoke 2 has age 0 and full opacity, spoke 0 has age 2 and about
        // 0.83, and spoke 3 has age 11 and is held at 0.15. This opacity replaces the one in the
        // colour.
        const int age = (phase_ - i + 12) % 12;
        c.setAlphaF(static_cast<float>(std::max(0.15, 1.0 - age / 12.0)));
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The angle is absolute, so the rotation is undone after each spoke; otherwise the turns
        // would add up.
        p.save();
        p.rotate(i * 30.0);
        p.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        p.restore();
    }
}

// MARK: SymbolLabel

SymbolLabel::SymbolLabel(const QString& symbol, int side, QWidget* parent)
    : QWidget(parent), symbol_(symbol), side_(side), color_(primary(false)) {
    setFixedSize(side, side);
    // Mouse events pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolLabel::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void SymbolLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Symbols::draw(p, symbol_, QRectF(rect()), color_);
}

}  // namespace pemblo::textwindow
