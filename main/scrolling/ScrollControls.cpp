/*
 * Builds the floating panel of a scrolling capture and keeps it in step with its model. The
 * constructor creates the widgets, ties the buttons to the callbacks and fills everything once
 * through refresh(). After that, a change of the model or a resize runs refresh() again, which
 * rewrites the widgets from the model and leaves the costly preview scaling to layoutPreview(). A
 * new size line also scrolls the preview to its end. The model is held by reference and has to
 * outlive the panel.
 */
#include "main/scrolling/ScrollControls.h"

#include "main/common/Localization.h"
#include "main/scrolling/LongPanelModel.h"
#include "main/style/Fonts.h"
#include "main/style/GlassButton.h"
#include "main/style/LensSurface.h"
#include "main/style/Palette.h"
#include "platform/symbols/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pemblo {

namespace {

// The title: its label, and a handle that moves the panel (also when it is not active).
class TitleDrag : public QWidget {
public:
    TitleDrag() {
        setCursor(Qt::OpenHandCursor);
        setAccessibleName(QString());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(QPixmap::fromImage(
            Symbols::image(QStringLiteral("rectangle.portrait.on.rectangle.portrait"), 15, palette::deskInk, 2.0)));
        row->addWidget(icon);
        auto* text = new QLabel(L("滚动长截图"));
        text->setFont(systemFont(13, QFont::DemiBold));
        row->addWidget(text, 1);
        // Presses on the icon or the text fall through to this widget, so the whole title works as
        // the handle. The layout has already made both labels its children, which is why
        // findChildren() sees them.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The offset of the pointer from the window frame's corner, kept for the whole drag.
        // Pressing at (510, 320) on a window at (500, 300) stores (10, 20); moving the pointer to
        // (610, 420) then puts the window at (600, 400).
        grab_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) window()->move(event->globalPosition().toPoint() - grab_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { setCursor(Qt::OpenHandCursor); }

private:
    QPoint grab_;
};

// An indeterminate spinner: an arc turning once a second.
class Spinner : public QWidget {
public:
    Spinner() {
        setFixedSize(22, 22);
        timer_.setInterval(33);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // 12 degrees per 33 ms tick makes a full turn in 30 ticks, about 990 ms.
            angle_ = (angle_ + 12) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so it costs nothing once refresh() has
    // hidden it in favour of a preview.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(23, 38, 27, 40), 2.2));
        p.drawEllipse(box);
        p.setPen(QPen(QColor(palette::deskMuted), 2.2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, counter-clockwise. The negated start angle
        // makes the 100 degree arc turn clockwise as angle_ grows.
        p.drawArc(box, -angle_ * 16, 100 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

// The preview's rounded paper background.
class PaperFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, QColor(palette::deskPaper));
    }
};

GlassButton* button(const OrvaneGlassStyle& style) {
    auto* b = new GlassButton;
    b->setGlassStyle(style);
    // A click on a button must not take the keyboard focus from the widget that has it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

ScrollControls::ScrollControls(LongPanelModel& model, const std::function<void()>& stop,
                               const std::function<void()>& copy, const std::function<void()>& cancel, QWidget* parent)
    : QWidget(parent), model_(model), cancelAction_(cancel) {
    setObjectName(QStringLiteral("ScrollControls"));
    // The background is not part of the layout: resizeEvent() finds it by its object name and
    // stretches it over the panel, so the name has to stay the same in both places. lower() keeps
    // it beneath the other widgets.
    auto* plate = new LensSurface(GlassTone::clear, 23, std::nullopt, this);
    plate->setObjectName(QStringLiteral("plate"));
    plate->lower();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    title_ = new TitleDrag;
    header->addWidget(title_, 1);
    copy_ = button({GlassTone::clear, 9, true});
    copy_->setObjectName(QStringLiteral("copy"));
    copy_->setFixedSize(30, 28);
    copy_->setToolTip(L("复制长图"));
    copy_->setAccessibleName(L("复制长图"));
    // The callback is captured by value, because the constructor's reference may be gone by the
    // time of a click. An empty callback makes the button do nothing.
    connect(copy_, &QAbstractButton::clicked, this, [copy] {
        if (copy) copy();
    });
    header->addWidget(copy_);
    stack->addLayout(header);

    previewFrame_ = new PaperFrame;
    auto* frameLayout = new QVBoxLayout(previewFrame_);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    spinner_ = new Spinner;
    // The spinner and the scroll area share this frame; refresh() shows exactly one of them.
    frameLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    image_ = new QLabel;
    image_->setObjectName(QStringLiteral("preview"));
    image_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll_->setWidget(image_);
    // The label keeps the size layoutPreview() gives it. If the area resized it, the label would
    // no longer follow the height of the picture alone.
    scroll_->setWidgetResizable(false);
    frameLayout->addWidget(scroll_, 1);
    stack->addWidget(previewFrame_, 1);

    pixels_ = new QLabel;
    pixels_->setObjectName(QStringLiteral("pixels"));
    pixels_->setFont(systemFont(11));
    // Without this, QLabel would guess the format and could read markup into the text.
    pixels_->setTextFormat(Qt::PlainText);
    stack->addWidget(pixels_);

    hint_ = new QLabel;
    hint_->setObjectName(QStringLiteral("hint"));
    hint_->setFont(systemFont(11));
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    hint_->setTextFormat(Qt::PlainText);
    // Three lines are always kept, so the buttons never move.
    hint_->setFixedHeight(QFontMetrics(hint_->font()).lineSpacing() * 3);
    stack->addWidget(hint_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    cancel_ = button({GlassTone::clear, 13, true});
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setText(L("取消"));
    cancel_->setAccessibleName(L("取消"));
    cancel_->setFont(systemFont(12));
    cancel_->setFixedHeight(33);
    // Measured after the font and the text are set, since the width depends on both. A text 24
    // pixels wide gives a minimum of 24 + 20 + 24 = 68.
    cancel_->setMinimumWidth(cancel_->fontMetrics().horizontalAdvance(cancel_->text()) + 20 + 24);
    connect(cancel_, &QAbstractButton::clicked, this, [cancel] {
        if (cancel) cancel();
    });
    buttons->addWidget(cancel_);
    finish_ = button({GlassTone::accent, 14, true});
    finish_->setObjectName(QStringLiteral("finish"));
    finish_->setText(L("结束并标注"));
    finish_->setAccessibleName(L("结束并标注"));
    finish_->setSymbol(QStringLiteral("checkmark"), 13);
    finish_->setFont(systemFont(12, QFont::DemiBold));
    finish_->setFixedHeight(33);
    connect(finish_, &QAbstractButton::clicked, this, [stop] {
        if (stop) stop();
    });
    buttons->addWidget(finish_, 1);
    stack->addLayout(buttons);

    connect(&model_, &LongPanelModel::changed, this, &ScrollControls::refresh);
    // Each new size line shows the newest rows.
    connect(&model_, &LongPanelModel::pixelsChanged, this, [this] {
        // The zero delay puts the scroll off until control is back in the event loop, because the
        // scroll bar's maximum may still belong to the previous picture. With the panel as context
        // object, the call is dropped if the panel is destroyed first.
        QTimer::singleShot(0, this,
                           [this] { scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum()); });
    });
    // The model may already hold state from before the connections were made, so it is read once
    // here.
    refresh();
}

void ScrollControls::refresh() {
    copy_->setSymbol(model_.copied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), 15);
    // A copy in progress takes precedence over an earlier finished one in the spoken description.
    copy_->setAccessibleDescription(model_.copying() ? L("复制中…") : model_.copied() ? L("已复制") : QString());
    // Disabled while a copy runs, so a second one cannot be started from here; finishing stays
    // possible meanwhile.
    copy_->setEnabled(model_.ready() && !model_.copying());
    finish_->setEnabled(model_.ready());

    // An unset preview and a null image both count as no preview.
    const bool hasPreview = model_.preview() && !model_.preview()->isNull();
    spinner_->setVisible(!hasPreview);
    scroll_->setVisible(hasPreview);
    if (hasPreview) layoutPreview();

    QFont pixelsFont = systemFont(11);
    const QString pixels = model_.pixels();
    // Shrinks to 0.8 of its size before it is cut.
    const int room = std::max(1, width() - 28);
    for (int size = 11; size >= 9 && QFontMetrics(pixelsFont).horizontalAdvance(pixels) > room; --size)
        pixelsFont.setPixelSize(size - 1);
    pixels_->setFont(pixelsFont);
    // Text that fits the room passes through unchanged; the ellipsis appears only when the chosen
    // font is still too wide.
    pixels_->setText(QFontMetrics(pixelsFont).elidedText(pixels, Qt::ElideRight, room));
    QPalette muted = pixels_->palette();
    muted.setColor(QPalette::WindowText, palette::deskMuted);
    pixels_->setPalette(muted);

    QPalette hintPalette = hint_->palette();
    // The colour is set again on each refresh, so the hint returns to the muted tone as soon as
    // recovery ends.
    hintPalette.setColor(QPalette::WindowText, model_.recovery() ? QColor(255, 149, 0) : QColor(palette::deskMuted));
    hint_->setPalette(hintPalette);
    hint_->setText(model_.hint());
}

// Fits the preview to the width of the scroll area, keeping its proportions. With a viewport of
// 194 and a preview of 200 x 1000, the picture is shown 180 wide and 900 high, in a label of 194 x
// 901.
void ScrollControls::layoutPreview() {
    if (!model_.preview()) return;
    const QImage& preview = *model_.preview();
    const int width = std::max(1, scroll_->viewport()->width() - 14);
    // Scaled once per new preview and width, not for every other change of the model.
    const std::pair<qint64, int> key{preview.cacheKey(), width};
    if (key == shownPreview_) return;
    shownPreview_ = key;
    const int height = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(preview.height()) * width / std::max(1, preview.width()))));
    const double ratio = devicePixelRatioF();
    // Scaled to device pixels and then tagged with the ratio, so it stays sharp: at a ratio of 2,
    // a 180 x 900 picture is drawn from 360 x 1800 pixels.
    QImage scaled = preview.scaled(QSize(static_cast<int>(width * ratio), static_cast<int>(height * ratio)),
                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    image_->setPixmap(QPixmap::fromImage(scaled));
    // The clear strip of one point under the image is where the view scrolls to.
    image_->setFixedSize(scroll_->viewport()->width(), height + 1);
}

void ScrollControls::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (auto* plate = findChild<LensSurface*>(QStringLiteral("plate"))) plate->setGeometry(rect());
    // The width decides how the size line is shortened and how large the preview is, so both are
    // worked out again.
    refresh();
}

void ScrollControls::keyPressEvent(QKeyEvent* event) {
    // Escape runs the same callback as the cancel button. Without a callback, the key gets the
    // base class's handling like any other.
    if (event->key() == Qt::Key_Escape && cancelAction_) {
        cancelAction_();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace pemblo
