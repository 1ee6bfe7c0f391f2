#pragma once
// The soft green backdrop behind the editor, the colour popovers and the home window: a
// diagonal gradient with two blurred, tilted ellipses of light. It takes no mouse input, so
// every click goes to the controls above it or to its parent.

#include "main/style/Palette.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <array>

class QPainter;

namespace pemblo {

class OrvaneBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit OrvaneBackdrop(QWidget* parent = nullptr) : OrvaneBackdrop(false, parent) {}
    explicit OrvaneBackdrop(bool dark, QWidget* parent = nullptr);

    bool dark() const { return dark_; }
    // Whether its first picture is kept on disk and read back by later starts (for a window
    // that opens at the same size each time, not one sized by what it shows).
    void setKeptOnDisk(bool kept) { keptOnDisk_ = kept; }

    // One blurred ellipse of the backdrop: its unrotated frame size, the position of its
    // centre from the top-left corner, its rotation (degrees, negative is counter-clockwise
    // on screen), its blur radius and its fill.
    struct Glow {
        QSizeF size;
        QPointF center;
        double degrees = 0;
        double blurRadius = 0;
        Rgba fill;
    };
    // Back to front, for a backdrop of the given size.
    static std::array<Glow, 2> glows(const QSizeF& size, bool dark);
    // The two ends of the background gradient (top-leading, bottom-trailing).
    static std::array<Rgba, 2> gradient(bool dark);

    // Paints the whole backdrop into an image of `size` points at `devicePixelRatio`.
    static QImage render(const QSize& size, bool dark, double devicePixelRatio = 1.0);
    // The same, opaque (RGB32), read from the pixel cache when it holds it and kept there
    // when it does not.
    static QImage renderKept(const QSize& size, bool dark, double devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dark_;
    bool keptOnDisk_ = false;
    QImage cache_;
};

// The light gradient behind option lists and the save-as sheet.
class MarkOptionsBackground : public QWidget {
    Q_OBJECT
public:
    explicit MarkOptionsBackground(QWidget* parent = nullptr);
    static std::array<Rgba, 2> gradient();
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pemblo
