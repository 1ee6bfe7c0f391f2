/*
 * Draws and drives a slider row that stores no number of its own: it reads the value through one
 * callback and hands changes to another. Pointer input runs through drag(), arrow keys and
 * accessibility actions through step(), and both end in the write callback. The percentage label
 * changes in refresh(), so that has to run after the value has changed. The track is a plain child
 * widget whose painting the row takes over through an event filter.
 */
#include "main/editor/SliderRow.h"

#include "main/editor/MarkColorControls.h"
#include "main/style/Fonts.h"
#include "main/style/Shapes.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pemblo {

namespace {

// The slider row as one accessibility element: a slider labelled with its caption, whose value
// is the percentage text and whose increase and decrease actions step by 0.05.
class SliderRowAccessible : public QAccessibleWidget {
public:
    explicit SliderRowAccessible(SliderRow* row) : QAccessibleWidget(row, QAccessible::Slider), row_(row) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return SliderRow::percentText(row_->value());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        if (name == increaseAction())
            row_->step(0.05);
        else if (name == decreaseAction())
            row_->step(-0.05);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    SliderRow* row_;
};

QAccessibleInterface* sliderRowAccessible(const QString&, QObject* object) {
    // SliderRow declares no Q_OBJECT, so qobject_cast cannot pick it out. Returning null leaves
    // the object to Qt's other factories.
    if (auto* row = dynamic_cast<SliderRow*>(object)) return new SliderRowAccessible(row);
    return nullptr;
}

}  // namespace

SliderRow::SliderRow(MarkColorControls* owner, const QString& caption, std::function<double()> value,
                     std::function<void(double)> write, std::function<std::pair<QColor, QColor>()> colors)
    : QWidget(owner), owner_(owner), value_(std::move(value)), write_(std::move(write)), colors_(std::move(colors)) {
    // Tab reaches the row but a click does not focus it, so a drag leaves the keyboard focus where
    // it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(caption);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    caption_ = new QLabel(caption, this);
    caption_->setFont(systemFont(12, QFont::Medium));
    caption_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    track_ = new QWidget(this);
    track_->setFixedHeight(22);
    track_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    track_->installEventFilter(this);
    // Mouse events pass through the track to the row, which is why drag() gets row coordinates and
    // subtracts the track's position.
    track_->setAttribute(Qt::WA_TransparentForMouseEvents);
    percent_ = new QLabel(this);
    percent_->setFont(systemFont(11, QFont::Medium, true));
    percent_->setFixedWidth(34);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(caption_);
    row->addWidget(track_, 1);
    row->addWidget(percent_);
    refresh();
}

QString SliderRow::percentText(double value) {
    const QLocale locale;
    return locale.toString(static_cast<int>(std::lround(value * 100))) + locale.percent();
}

void SliderRow::installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(sliderRowAccessible);
        return true;
    }();
    (void)installed;
}

void SliderRow::refresh() {
    percent_->setText(percentText(value_()));
    setAccessibleDescription(percent_->text());
    update();
    track_->update();
}

// Clamped before it is written: 0.98 plus 0.05 goes out as 1.0, not 1.03.
void SliderRow::step(double delta) { write_(std::clamp(value_() + delta, 0.0, 1.0)); }

bool SliderRow::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs while the track's paint event is being delivered, which is when a QPainter
    // may be opened on it. Returning true ends the event there.
    if (watched == track_ && event->type() == QEvent::Paint) {
        paintTrack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SliderRow::paintTrack() {
    QPainter p(track_);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = track_->width();
    const auto [from, to] = colors_();
    // The end is kept at 8 or more, so it stays right of the start at 7 however narrow the track
    // gets.
    QLinearGradient g(7, 0, std::max(8.0, w - 7), 0);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillPath(capsule(QRectF(7, 8, std::max(0.0, w - 14), 6)), g);
    // The thumb is 14 wide and its left edge travels w - 14, so its centre stays over the bar:
    // with w = 100 and a value of 0.5 the edge is at 43 and the centre at 50.
    const double x = value_() * std::max(w - 14, 1.0);
    const QRectF thumb(x, 4, 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(owner_->ink().withOpacity(0.16)));
    p.drawEllipse(thumb.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
    // The path is inset by half the 1.5 pen, so the ring's outer edge meets the thumb's edge.
    p.setPen(QPen(QColor(owner_->accent()), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(thumb.adjusted(0.75, 0.75, -0.75, -0.75));
}

void SliderRow::mousePressEvent(QMouseEvent* e) { drag(e->position()); }

void SliderRow::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) drag(e->position());
}

void SliderRow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up)
        step(0.05);
    else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down)
        step(-0.05);
    else
        QWidget::keyPressEvent(e);
}

void SliderRow::drag(const QPointF& pos) {
    const double x = pos.x() - track_->x();
    write_(MarkColorControls::sliderValue(x, track_->width()));
}

}  // namespace pemblo
