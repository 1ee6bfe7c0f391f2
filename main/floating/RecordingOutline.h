#pragma once
// The thin frame drawn around a region while it is recorded or scrolled: a light green line
// with a dark halo, in a floating window exactly over the region that lets every click and
// scroll through. With a compositing manager the window is transparent; without one it is
// shaped to the frame, so nothing of the region is covered. Our windows are left out of
// every capture, so the frame never shows in a video or a long image.

#include <QRectF>
#include <QWidget>

#include <memory>

namespace pemblo {

class RecordingOutline : public QWidget {
    Q_OBJECT
public:
    explicit RecordingOutline(QWidget* parent = nullptr);

    // A new outline window over `desktopRect` (desktop coordinates: points, origin at the
    // bottom-left of the main screen, y up), not yet shown.
    static std::unique_ptr<RecordingOutline> makePanel(const QRectF& desktopRect);

    // The frame's path in the view's coordinates (points, y down) for a view of `size`.
    static QRectF framePathRect(const QSizeF& size) { return QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2); }
    static constexpr double cornerRadius = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();
};

}  // namespace pemblo
