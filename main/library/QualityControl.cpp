/*
 * Shows the current option on a glass button and drives the popover that lists them all. A click
 * goes to open() or closeList(), chosen by expanded(), so popover_ is the record of the open
 * state. A chosen row passes through setSelectionIndex() before the caller's onChoose hears of it.
 * Both ways of closing, the popover's own closed signal and closeList(), clear popover_ and list_
 * and then call expandedChanged(), which derives the glass tone and the chevron's target angle
 * from popover_.
 */
#include "main/library/QualityControl.h"

#include "main/style/Fonts.h"
#include "main/style/Palette.h"
#include "main/style/Shapes.h"
#include "platform/core/Accessibility.h"
#include "platform/symbols/Symbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pemblo {

using namespace palette;

namespace {

QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Measures with the painter's current font, so font and pen must be set before the call.
void drawElided(QPainter& p, const QRectF& r, const QString& text, Qt::Alignment align) {
    const QString shown = QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, r.width());
    p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

void QualityBars::paint(QPainter& p, const QPointF& topLeft) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate(topLeft, frame);
    const QPainterPath shape = continuousRoundedRect(plate, 8);
    p.fillPath(shape, diagonalGradient(white.withOpacity(0.68), deskSprout.withOpacity(0.54)));
    strokeInside(p, shape, QColor(white.withOpacity(0.66)), 1);
    // Three bars of width 3 with a gap of 2, bottom-aligned and centred in the frame.
    const double groupWidth = 3 * 3 + 2 * 2;
    // The tallest bar is 3 * 3 + 4 = 13 high, so the group is centred: in a plate with its top at
    // 0 the bars stand on 19 and reach up to 6.
    const double bottom = plate.center().y() + 13 / 2.0;
    for (int n = 1; n <= 3; ++n) {
        const double h = 3.0 * n + 4;
        const QRectF bar(plate.center().x() - groupWidth / 2 + (n - 1) * 5, bottom - h, 3, h);
        p.fillPath(capsule(bar), QColor(deskAccent.withOpacity(n <= level ? 0.94 : 0.2)));
    }
    p.restore();
}

QualityControl::QualityControl(const QString& title, const QString& identifier, std::vector<Option> options,
                               std::optional<int> selection, QWidget* parent)
    : GlassButton(parent), title_(title), options_(std::move(options)) {
    setGlassStyle({GlassTone::clear, 15, true});
    setFixedHeight(35);
    setObjectName(identifier);
    setProperty("accessibilityIdentifier", identifier);
    setAccessibleName(title);
    chevron_.setDuration(180);
    chevron_.setEasingCurve(easeInOut());
    connect(&chevron_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        rotation_ = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (expanded())
            closeList();
        else
            open();
    });
    setSelectionIndex(selection);
}

void QualityControl::setSelectionIndex(std::optional<int> index) {
    // An index outside the options becomes absent: with three options both -1 and 3 do. The
    // lookups here and in paintLabel() rely on this. onChoose is not called, so a caller can set
    // its own value without hearing an echo.
    selection_ = index && *index >= 0 && *index < static_cast<int>(options_.size()) ? index : std::nullopt;
    const QString value = selection_ ? options_[static_cast<std::size_t>(*selection_)].label : QString();
    setProperty("accessibilityValue", value);
    setAccessibleDescription(value);
    update();
}

std::int64_t QualityControl::level() const {
    // The first option counts as the highest: of three, index 0 gives 3 and index 2 gives 1.
    return static_cast<std::int64_t>(options_.size()) - selection_.value_or(0);
}

void QualityControl::open() {
    // A second popover would overwrite popover_ and list_ and leave the first one untracked.
    if (expanded() || !isEnabled()) return;
    OptionList::Layout layout;
    layout.spacing = 5;
    layout.headerFont = systemFont(11, QFont::DemiBold);
    layout.headerPadding = QMargins(9, 3, 9, 2);
    layout.rowHeight = 45;
    layout.width = 248;
    const auto count = static_cast<std::int64_t>(options_.size());
    auto* list = new OptionList(
        title_, static_cast<int>(options_.size()), selection_, layout,
        [this, count](QPainter& p, const QRectF& r, int i, bool selected) {
            const Option& o = options_[static_cast<std::size_t>(i)];
            const QRectF inner = r.adjusted(9, 0, -9, 0);
            // The same count as level() gives for index i, so the button shows this glyph once the
            // row is chosen.
            QualityBars{count - i}.paint(p, QPointF(inner.left(), r.center().y() - QualityBars::frame.height() / 2));
            const double textLeft = inner.left() + QualityBars::frame.width() + 10;
            // Room for the 19-point checkmark and a gap of 10 is kept in unselected rows too, so
            // selecting a row does not change where its text is elided.
            const double textRight = inner.right() - 19 - 10;
            const QFont titleFont = systemFont(13, QFont::DemiBold);
            const QFont summaryFont = systemFont(11, QFont::Medium);
            const double th = QFontMetricsF(titleFont).height();
            const double sh = QFontMetricsF(summaryFont).height();
            const double top = r.center().y() - (th + 3 + sh) / 2;
            p.setFont(titleFont);
            p.setPen(QColor(deskInk));
            drawElided(p, QRectF(textLeft, top, textRight - textLeft, th), o.title, Qt::AlignLeft);
            p.setFont(summaryFont);
            p.setPen(QColor(deskMuted));
            drawElided(p, QRectF(textLeft, top + th + 3, textRight - textLeft, sh), o.technicalSummary, Qt::AlignLeft);
            if (selected) OptionList::paintCheckmark(p, inner, 19);
        });
    for (int i = 0; i < list->count(); ++i) {
        list->row(i)->setAccessibleName(options_[static_cast<std::size_t>(i)].label);
        list->row(i)->setCheckable(true);
        list->row(i)->setChecked(selection_ == i);
    }
    list->onChoose = [this](int i) {
        // Stored before the caller is told, so selectionIndex() and level() already answer for the
        // new choice inside onChoose.
        setSelectionIndex(i);
        if (onChoose) onChoose(i);
    };
    list->onClose = [this] { closeList(); };
    list_ = list;

    auto* frame = new QWidget;
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSizeConstraint(QLayout::SetFixedSize);
    box->addWidget(list);
    popover_ = new PopoverWindow(this);
    popover_->setContent(frame);
    popover_->toolbarPopoverBackground(
        [](QPainter& p, const QRectF& r) { p.fillRect(r, diagonalGradient(deskPaper, deskSprout.withOpacity(0.25))); });
    // Covers a popover that closes by itself. A QPointer turns null on its own only when its
    // object is destroyed, so both are cleared by hand before expandedChanged() reads expanded().
    connect(popover_, &PopoverWindow::closed, this, [this] {
        popover_ = nullptr;
        list_ = nullptr;
        expandedChanged();
    });
    popover_->open(list->initialFocus());
    expandedChanged();
}

void QualityControl::closeList() {
    // If close() emits closed before it returns, expandedChanged() runs twice; it works from the
    // current state, so the outcome is the same.
    if (PopoverWindow* p = popover_.data()) p->close();
    popover_ = nullptr;
    list_ = nullptr;
    expandedChanged();
}

void QualityControl::expandedChanged() {
    const bool open = expanded();
    OrvaneGlassStyle style = glassStyle();
    style.tone = open ? GlassTone::selected : GlassTone::clear;
    setGlassStyle(style);
    const double target = open ? 180 : 0;
    chevron_.stop();
    if (Accessibility::reduceMotion()) {
        rotation_ = target;
        update();
        return;
    }
    // Starting from the present angle keeps a reversal free of jumps: closed at 90 degrees while
    // still opening, the chevron turns from 90 back to 0.
    chevron_.setStartValue(rotation_);
    chevron_.setEndValue(target);
    chevron_.start();
}

void QualityControl::changeEvent(QEvent* event) {
    GlassButton::changeEvent(event);
    // isEnabled() also turns false when a parent is disabled, so that closes the list as well.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && expanded()) closeList();
}

void QualityControl::paintLabel(QPainter& p, const QRectF& rect, const QColor& ink) {
    const QRectF r = rect.adjusted(7, 0, -5, 0);
    QualityBars{level()}.paint(p, QPointF(r.left(), r.center().y() - QualityBars::frame.height() / 2));
    const Option* current = selection_ ? &options_[static_cast<std::size_t>(*selection_)] : nullptr;
    // The chevron on its white disc at the trailing edge.
    const QRectF disc(r.right() - 22, r.center().y() - 11, 22, 22);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(white.withOpacity(0.48)));
    p.drawEllipse(disc);
    p.translate(disc.center());
    p.rotate(rotation_);
    Symbols::draw(p, QStringLiteral("chevron.down"), QRectF(-4.5, -4.5, 9, 9), deskAccent);
    p.restore();
    if (!current) return;
    const double left = r.left() + QualityBars::frame.width() + 8;
    const double right = disc.left() - 8;
    const QFont summaryFont = systemFont(10, QFont::Medium);
    // The summary takes its natural width plus one spare point, at most 60 percent of the text
    // area; the title gets the rest less a gap of 8. With 150 available, a summary of 60 takes 61
    // and leaves 81, while one of 120 is held to 90 and leaves 52.
    const double summaryWidth = std::min(QFontMetricsF(summaryFont).horizontalAdvance(current->technicalSummary) + 1,
                                         std::max(0.0, (right - left) * 0.6));
    p.setFont(summaryFont);
    p.setPen(QColor(deskMuted));
    drawElided(p, QRectF(right - summaryWidth, r.top(), summaryWidth, r.height()), current->technicalSummary,
               Qt::AlignRight);
    p.setFont(systemFont(12, QFont::DemiBold));
    p.setPen(ink);
    drawElided(p, QRectF(left, r.top(), std::max(0.0, right - summaryWidth - 8 - left), r.height()), current->title,
               Qt::AlignLeft);
}

}  // namespace pemblo
