/*
 * Edits one colour held in two forms, hsb_ for the spectrum and sliders and hex_ for the text
 * field, with its opacity kept apart. Static helpers convert between RGB, HSB, hex text and
 * pointer positions. Spectrum and saturation edits change hsb_ and rewrite hex_ from it, while
 * typed text goes to hex_ first and reaches hsb_ once it parses. These edits end in refresh(),
 * which updates the widgets and emits changed(). The apply callback gets the value parsed from
 * hex_, so the two forms must stay in step. DesktopMarkColors wraps the editor in a panel and
 * opens it as a popover.
 */
#include "main/editor/MarkColorControls.h"

#include "main/common/Localization.h"
#include "main/editor/SliderRow.h"
#include "main/editor/Spectrum.h"
#include "main/style/FocusRing.h"
#include "main/style/Fonts.h"
#include "main/style/OrvaneBackdrop.h"
#include "main/style/PopoverWindow.h"
#include "main/style/Shapes.h"
#include "platform/symbols/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pemblo {

using namespace palette;

namespace {

// Clamps first because QColor::fromHsvF returns an invalid colour for components outside 0 to 1.
QColor hsbColor(double h, double s, double b) {
    return QColor::fromHsvF(static_cast<float>(std::clamp(h, 0.0, 1.0)), static_cast<float>(std::clamp(s, 0.0, 1.0)),
                            static_cast<float>(std::clamp(b, 0.0, 1.0)));
}

// The hex field's rounded background with its focus-dependent border.
class HexFrame : public QWidget {
public:
    HexFrame(MarkColorControls* owner) : QWidget(owner), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()), 9);
        p.fillPath(shape, QColor(white.withOpacity(0.67)));
        // The border is stronger while the hex field has the focus. Nothing in this class notices
        // a focus change, so the MarkColorControls constructor connects focusChanged to this
        // frame's update().
        strokeInside(p, shape, QColor(owner_->accent().withOpacity(owner_->editingHex() ? 0.7 : 0.21)), 1);
    }

private:
    MarkColorControls* owner_;
};

class Swatch : public QWidget {
public:
    explicit Swatch(MarkColorControls* owner) : QWidget(owner), owner_(owner) { setFixedSize(23, 23); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()), 5);
        // White goes down first so that a translucent colour blends with white and not with the
        // frame behind. At opacity 0 the swatch is plain white inside its border.
        p.fillPath(shape, Qt::white);
        QColor c = owner_->selected();
        c.setAlphaF(static_cast<float>(owner_->opacity()));
        p.fillPath(shape, c);
        strokeInside(p, shape, QColor(owner_->ink().withOpacity(0.15)), 1);
    }

private:
    MarkColorControls* owner_;
};

// A plain button on a rounded fill.
class FilledButton : public QPushButton {
public:
    FilledButton(const QString& text, QColor fill, QColor textColor, QString symbol, QWidget* parent)
        : QPushButton(text, parent), fill_(fill), text_(textColor), symbol_(std::move(symbol)) {
        setFlat(true);
        setMinimumHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(systemFont(13, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        FocusRing::setRadius(this, 9);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // This override replaces the style's drawing, so the disabled look has to be made here;
        // Apply shows it while the hex text does not parse.
        if (!isEnabled()) p.setOpacity(0.45);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 9), fill_);
        const QFontMetricsF fm(font());
        const double tw = fm.horizontalAdvance(text());
        const double icon = symbol_.isEmpty() ? 0 : 15;
        const double gap = symbol_.isEmpty() ? 0 : 5;
        // Centres symbol, gap and text as one group. In a button 200 wide with a text of 40, the
        // group is 40 + 15 + 5 = 60, so the symbol starts at 70 and the text at 90.
        double x = width() / 2.0 - (tw + icon + gap) / 2;
        if (!symbol_.isEmpty()) {
            Symbols::draw(p, symbol_, QRectF(x, height() / 2.0 - icon / 2, icon, icon), text_);
            x += icon + gap;
        }
        p.setPen(text_);
        p.setFont(font());
        p.drawText(QRectF(x, 0, tw + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QColor fill_;
    QColor text_;
    QString symbol_;
};

}  // namespace

MarkColorControls::Hsb MarkColorControls::components(std::uint32_t rgb) {
    const double r = ((rgb >> 16) & 0xFF) / 255.0;
    const double g = ((rgb >> 8) & 0xFF) / 255.0;
    const double b = (rgb & 0xFF) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    // Greys leave here, before the divisions by delta and max; a delta above 0 also means that max
    // is above 0.
    if (!(delta > 0)) return {0, 0, max};
    double h;
    if (max == r)
        h = (g - b) / delta;
    else if (max == g)
        h = (b - r) / delta + 2;
    else
        h = (r - g) / delta + 4;
    // h counts sixths of the colour circle and is negative when red is largest and blue exceeds
    // green; adding 6 before fmod wraps it. For 0x3366CC, max is 0.8 and delta 0.6, so h = (0.2 -
    // 0.4) / 0.6 + 4 = 3.667, giving hue 0.611, saturation 0.75 and brightness 0.8.
    return {std::fmod(h + 6, 6) / 6, delta / max, max};
}

// Reverses components(). Chroma is the spread between the largest and smallest channel, x is the
// middle channel's height above the smallest, and m lifts all three by that smallest value. Hue
// 0.611, saturation 0.75 and brightness 0.8 give chroma 0.6, sector 3, x = 0.2 and m = 0.2, hence
// 0.2, 0.4, 0.8 and #3366CC.
QString MarkColorControls::hexText(const Hsb& c) {
    const double h6 = c.hue * 6;
    const double chroma = c.brightness * c.saturation;
    const double x = chroma * (1 - std::abs(std::fmod(h6, 2) - 1));
    // The clamp keeps a hue of exactly 1 in the last sector; x is then 0, so the result equals
    // that of hue 0.
    const int sector = std::clamp(static_cast<int>(h6), 0, 5);
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0:
            r = chroma;
            g = x;
            break;
        case 1:
            r = x;
            g = chroma;
            break;
        case 2:
            g = chroma;
            b = x;
            break;
        case 3:
            g = x;
            b = chroma;
            break;
        case 4:
            r = x;
            b = chroma;
            break;
        default:
            r = chroma;
            b = x;
            break;
    }
    const double m = c.brightness - chroma;
    auto channel = [m](double v) { return static_cast<int>(std::clamp<long>(std::lround((v + m) * 255), 0, 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(r), 2, 16, QLatin1Char('0'))
        .arg(channel(g), 2, 16, QLatin1Char('0'))
        .arg(channel(b), 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<std::uint32_t> MarkColorControls::parseHex(const QString& text) {
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('#'))) s.remove(0, 1);
    // The pattern does the strict part, since toUInt in base 16 would also take shorter texts.
    // "#3366cc" gives 0x3366CC, while "#36C" and "##3366CC" give nothing.
    static const QRegularExpression six(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!six.match(s).hasMatch()) return std::nullopt;
    bool ok = false;
    const std::uint32_t v = s.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return v;
}

MarkColorControls::Hsb MarkColorControls::spectrumAt(double x, double y, const QSizeF& size, double) {
    Hsb c;
    // With a width of zero the quotient is NaN at x = 0, which becomes hue 0, or infinite to the
    // right of it, which the cap handles. The cap also keeps hue below 1, the range that
    // components() returns.
    double hue = x / size.width();
    if (std::isnan(hue) || hue < 0) hue = 0;
    c.hue = std::min(hue, 0.999999);
    double t = y / size.height();
    if (std::isnan(t) || t < 0) {
        t = 0;
        c.saturation = 0;
    } else if (t >= 1) {
        t = 1;
        c.saturation = 1;
    } else {
        // The upper half runs from white to the full hue, the lower half from there to black: t =
        // 0.25 gives saturation 0.5 and brightness 1, and t = 0.75 gives saturation 1 and
        // brightness 0.5.
        c.saturation = std::min(2 * t, 1.0);
    }
    c.brightness = std::min(2 * (1 - t), 1.0);
    return c;
}

QPointF MarkColorControls::thumbCenter(const Hsb& c, const QSizeF& size) {
    // Inverse of the vertical mapping in spectrumAt(). Brightness 0.5 gives v = 0.75 whatever the
    // saturation; at full brightness, saturation 0.5 gives v = 0.25. The limits of 9 below hold
    // the thumb's centre off the edges, so it can sit beside the exact point.
    const double v = c.brightness < 1 ? 1 - c.brightness / 2 : c.saturation / 2;
    const double x = std::min(std::max(c.hue * size.width(), 9.0), size.width() - 9);
    const double y = std::min(std::max(v * size.height(), 9.0), size.height() - 9);
    return {x, y};
}

double MarkColorControls::sliderValue(double x, double width) {
    // The usable track starts 7 in from each end. For width 114 and x = 57 the value is 50 / 100 =
    // 0.5. The lower limit of 1 on the divisor avoids dividing by zero or a negative length in
    // very narrow tracks.
    return std::clamp((x - 7) / std::max(width - 14, 1.0), 0.0, 1.0);
}

MarkColorControls::MarkColorControls(std::uint32_t rgb, double opacity, const Rgba& accent, const Rgba& ink,
                                     const QString& saturationLabel, const QString& opacityLabel,
                                     const QString& sampleLabel, const QString& applyLabel,
                                     std::function<void(std::uint32_t, double)> apply,
                                     std::function<void(double)> sample, QWidget* parent)
    : QWidget(parent),
      accent_(accent),
      ink_(ink),
      apply_(std::move(apply)),
      sample_(std::move(sample)),
      hex_(QStringLiteral("#%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper()),
      hsb_(components(rgb & 0xFFFFFFu)),
      opacity_(opacity) {
    SliderRow::installAccessibility();
    QPalette pal = palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, ink_);
    pal.setColor(QPalette::Highlight, accent_.withOpacity(0.3));
    pal.setColor(QPalette::HighlightedText, ink_);
    setPalette(pal);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(11);

    spectrum_ = new Spectrum(this);
    box->addWidget(spectrum_);

    saturationRow_ = new SliderRow(
        this, saturationLabel, [this] { return hsb_.saturation; }, [this](double v) { setSaturation(v); },
        [this] {
            return std::pair{hsbColor(0, 0, hsb_.brightness), hsbColor(hsb_.hue, 1, hsb_.brightness)};
        });
    box->addWidget(saturationRow_);
    opacityRow_ = new SliderRow(
        this, opacityLabel, [this] { return opacity_; }, [this](double v) { setOpacity(v); },
        [this] {
            return std::pair{QColor(accent_.withOpacity(0.11)), QColor(accent_)};
        });
    box->addWidget(opacityRow_);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    // A QFrame without a shape draws nothing itself, so the line comes from filling its 1-high
    // area with the Window colour.
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    // The separator colour (ink at 0.2) at opacity 0.45.
    dp.setColor(QPalette::Window, QColor(ink_.withOpacity(0.2 * 0.45)));
    divider->setPalette(dp);
    box->addWidget(divider);

    auto* frame = new HexFrame(this);
    auto* hexRow = new QHBoxLayout(frame);
    hexRow->setContentsMargins(8, 8, 8, 8);
    hexRow->setSpacing(7);
    swatch_ = new Swatch(this);
    swatch_->setParent(frame);
    hexRow->addWidget(swatch_);
    auto* hexLabel = new QLabel(L("HEX"), frame);
    hexLabel->setFont(systemFont(10, QFont::DemiBold));
    QPalette hp = hexLabel->palette();
    hp.setColor(QPalette::WindowText, QColor(ink_.withOpacity(0.65)));
    hexLabel->setPalette(hp);
    hexRow->addWidget(hexLabel);
    hexField_ = new QLineEdit(hex_, frame);
    hexField_->setPlaceholderText(L("#000000"));
    hexField_->setFrame(false);
    // The field's rounded frame is the only background: the text edit paints none of its own.
    hexField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    hexField_->setFont(systemFont(14, QFont::Medium, true));
    hexField_->setAccessibleName(L("HEX"));
    hexField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fp = hexField_->palette();
    fp.setColor(QPalette::Text, ink_);
    fp.setColor(QPalette::Highlight, accent_.withOpacity(0.3));
    hexField_->setPalette(fp);
    hexField_->installEventFilter(this);
    // textEdited fires for user input but not for setText(), so updateHex() can rewrite the field
    // without coming back through typeHex().
    connect(hexField_, &QLineEdit::textEdited, this, &MarkColorControls::typeHex);
    hexRow->addWidget(hexField_, 1);
    box->addWidget(frame);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    sampleButton_ =
        new FilledButton(sampleLabel, accent_.withOpacity(0.1), accent_, QStringLiteral("eyedropper"), this);
    sampleButton_->setAccessibleName(sampleLabel);
    applyButton_ = new FilledButton(applyLabel, accent_, Qt::white, QString(), this);
    applyButton_->setAccessibleName(applyLabel);
    connect(sampleButton_, &QPushButton::clicked, this, &MarkColorControls::pressSample);
    connect(applyButton_, &QPushButton::clicked, this, &MarkColorControls::pressApply);
    buttons->addWidget(sampleButton_, 1);
    buttons->addWidget(applyButton_, 1);
    box->addLayout(buttons);

    connect(qApp, &QApplication::focusChanged, this, [frame] { frame->update(); });
    // Has to come last, because refresh() dereferences the rows, spectrum, swatch and Apply button
    // created above.
    refresh();
}

QColor MarkColorControls::selected() const { return hsbColor(hsb_.hue, hsb_.saturation, hsb_.brightness); }

bool MarkColorControls::editingHex() const { return hexField_ && hexField_->hasFocus(); }

// Writes the text from hsb_ without parsing it back, so rounding to 8 bits does not build up and
// the hue survives a drag through grey or black. Half-typed text in the field is replaced.
void MarkColorControls::updateHex() {
    hex_ = hexText(hsb_);
    hexField_->setText(hex_);
}

void MarkColorControls::dragSpectrum(const QPointF& point) {
    hexField_->clearFocus();
    hsb_ = spectrumAt(point.x(), point.y(), QSizeF(spectrum_->size()), hsb_.hue);
    updateHex();
    refresh();
}

void MarkColorControls::setSaturation(double value) {
    hsb_.saturation = std::clamp(value, 0.0, 1.0);
    updateHex();
    refresh();
}

void MarkColorControls::setOpacity(double value) {
    opacity_ = std::clamp(value, 0.0, 1.0);
    // No updateHex() here: the text carries no opacity, so a half-typed value stays as it is.
    refresh();
}

// Keeps the text as typed even if it does not parse. In that case hsb_ stays at the last valid
// colour, rgb() is empty and refresh() disables Apply.
void MarkColorControls::typeHex(const QString& text) {
    hex_ = text;
    // Skipped when the field already shows the text, as after a keystroke, because setText() would
    // move the cursor to the end.
    if (hexField_->text() != text) hexField_->setText(text);
    if (const std::optional<std::uint32_t> v = parseHex(text)) {
        const Hsb c = components(*v);
        // Keeps the old hue for greys, which components() reports as hue 0. After typing #808080
        // over a blue of hue 0.611, raising the saturation brings back blue instead of red.
        if (c.saturation > 0) hsb_.hue = c.hue;
        hsb_.saturation = c.saturation;
        hsb_.brightness = c.brightness;
    }
    refresh();
}

void MarkColorControls::pressApply() {
    if (const std::optional<std::uint32_t> v = rgb(); v && apply_) apply_(*v, opacity_);
}

void MarkColorControls::pressSample() {
    if (sample_) sample_(opacity_);
}

void MarkColorControls::refresh() {
    applyButton_->setEnabled(rgb().has_value());
    static_cast<SliderRow*>(saturationRow_)->refresh();
    static_cast<SliderRow*>(opacityRow_)->refresh();
    spectrum_->update();
    swatch_->update();
    emit changed();
}

DesktopMarkColors::DesktopMarkColors(MarkColor initial, const std::function<void(MarkColor)>& apply,
                                     std::function<void(double)> sample, QWidget* parent)
    : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(15, 15, 15, 15);
    // The lambda copies apply, since the parameter is a reference and the Apply button needs it
    // after this constructor has returned.
    controls_ = new MarkColorControls(
        initial.rgb(), initial.opacity, deskAccent, deskInk, L("饱和度"), L("透明度"), L("吸管"), L("应用"),
        [apply](std::uint32_t rgb, double opacity) {
            if (apply) apply(MarkColor(rgb, opacity));
        },
        std::move(sample), this);
    box->addWidget(controls_);
    setFixedWidth(264);
    setFocusPolicy(Qt::ClickFocus);
    // Measured after the controls are in the layout, because the size hint depends on them.
    setFixedHeight(sizeHint().height());
}

PopoverWindow* DesktopMarkColors::popover(QWidget* anchor, MarkColor initial,
                                          const std::function<void(MarkColor)>& apply,
                                          std::function<void(double)> sample) {
    auto* popover = new PopoverWindow(anchor);
    auto* panel = new DesktopMarkColors(initial, apply, std::move(sample));
    popover->setContent(panel);
    // Shared so that copies of the background function use one image. The backdrop is rendered on
    // the first paint and again when the size or device pixel ratio changes, for example on
    // another screen.
    auto cache = std::make_shared<QImage>();
    popover->toolbarPopoverBackground([cache](QPainter& p, const QRectF& r) {
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        if (cache->isNull() || cache->deviceIndependentSize() != r.size() || cache->devicePixelRatio() != dpr)
            *cache = OrvaneBackdrop::render(r.size().toSize(), false, dpr);
        p.drawImage(r.topLeft(), *cache);
    });
    popover->open(panel);
    return popover;
}

}  // namespace pemblo
