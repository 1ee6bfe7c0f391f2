#pragma once
// The colour editor of the more-colours popover: a hue-and-brightness spectrum, saturation
// and opacity sliders, a hexadecimal field and the eyedropper and apply buttons. It edits a
// local copy of a colour (HSB plus a separate opacity; the hex text never carries the
// opacity) and hands a result back only through its two callbacks.
//
// DesktopMarkColors is the popover content of the mark toolbar around it: MarkColor in and
// out, the palette, the captions, a width of 264 with padding 15, on the light backdrop.

#include "main/marks/MarkColor.h"
#include "main/style/Palette.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace pemblo {

class PopoverWindow;

class MarkColorControls : public QWidget {
    Q_OBJECT
public:
    struct Hsb {
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
    };

    MarkColorControls(std::uint32_t rgb, double opacity, const Rgba& accent, const Rgba& ink,
                      const QString& saturationLabel, const QString& opacityLabel, const QString& sampleLabel,
                      const QString& applyLabel, std::function<void(std::uint32_t, double)> apply,
                      std::function<void(double)> sample, QWidget* parent = nullptr);

    // RGB to HSB: greys have hue 0 and saturation 0; 0 <= hue < 1.
    static Hsb components(std::uint32_t rgb);
    // HSB to "#RRGGBB" (channels rounded, halves away from zero).
    static QString hexText(const Hsb& hsb);
    // The colour a hex text denotes: trimmed, one leading "#" dropped, exactly six hex digits.
    static std::optional<std::uint32_t> parseHex(const QString& text);
    // The colour at (x, y) of a spectrum of `size`, clamped.
    static Hsb spectrumAt(double x, double y, const QSizeF& size, double hue);
    // Where the spectrum's thumb sits.
    static QPointF thumbCenter(const Hsb& hsb, const QSizeF& size);
    // A slider's value for a pointer at x in a track area `width` wide.
    static double sliderValue(double x, double width);

    QString hex() const { return hex_; }
    Hsb hsb() const { return hsb_; }
    double opacity() const { return opacity_; }
    std::optional<std::uint32_t> rgb() const { return parseHex(hex_); }
    // The colour of the current hue, saturation and brightness, opaque.
    QColor selected() const;

    // What the user does, for the tests and the keyboard: a drag on the spectrum at a point
    // of its own coordinates, a slider drag or accessibility step, typing into the hex field,
    // and the two buttons.
    void dragSpectrum(const QPointF& point);
    void setSaturation(double value);
    void setOpacity(double value);
    void typeHex(const QString& text);
    void pressApply();
    void pressSample();

    QWidget* spectrum() const { return spectrum_; }
    QWidget* saturationRow() const { return saturationRow_; }
    QWidget* opacityRow() const { return opacityRow_; }
    QLineEdit* hexField() const { return hexField_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* sampleButton() const { return sampleButton_; }
    bool editingHex() const;

    Rgba accent() const { return accent_; }
    Rgba ink() const { return ink_; }

signals:
    void changed();

private:
    void updateHex();
    void refresh();

    Rgba accent_;
    Rgba ink_;
    std::function<void(std::uint32_t, double)> apply_;
    std::function<void(double)> sample_;
    QString hex_;
    Hsb hsb_;
    double opacity_;
    QWidget* spectrum_;
    QWidget* saturationRow_;
    QWidget* opacityRow_;
    QLineEdit* hexField_;
    QWidget* swatch_;
    QPushButton* sampleButton_;
    QPushButton* applyButton_;
};

class DesktopMarkColors : public QWidget {
    Q_OBJECT
public:
    DesktopMarkColors(MarkColor initial, const std::function<void(MarkColor)>& apply,
                      std::function<void(double)> sample, QWidget* parent = nullptr);

    MarkColorControls* controls() const { return controls_; }

    // Opens the panel in a popover below `anchor` on the light backdrop.
    static PopoverWindow* popover(QWidget* anchor, MarkColor initial, const std::function<void(MarkColor)>& apply,
                                  std::function<void(double)> sample);

private:
    MarkColorControls* controls_;
};

}  // namespace pemblo
