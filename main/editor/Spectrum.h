#pragma once
// The hue-and-brightness field of the colour controls: hues from leading to trailing, white
// above and black below the middle, with a thumb at the current colour. A press or a drag
// anywhere on it, corners included, picks the colour under the pointer.

#include <QWidget>

namespace pemblo {

class MarkColorControls;

class Spectrum : public QWidget {
public:
    explicit Spectrum(MarkColorControls* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    MarkColorControls* owner_;
};

}  // namespace pemblo
