#pragma once
// The editor's canvas: a DrawingSurface in a scroll view that zooms from 0.25 to 3 times
// (Ctrl + wheel, or a touchpad pinch where the platform delivers one). The surface is told
// the zoom, so it paints scaled and keeps its handles and pick tolerance at screen size.

#include <QAbstractScrollArea>

#include <optional>

namespace pemblo {

class DrawingSurface;
class EditorClipView;

class EditorScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double minimumMagnification = 0.25;
    static constexpr double maximumMagnification = 3;

    // The surface becomes the scroll view's canvas; the caller keeps the document alive.
    explicit EditorScrollView(DrawingSurface* surface, QWidget* parent = nullptr);

    DrawingSurface* surface() const { return surface_; }
    EditorClipView* clipView() const;

    double magnification() const { return magnification_; }
    // Clamped into [0.25, 3]; `anchor`, in viewport coordinates, stays over the same canvas
    // point (the viewport's centre when absent).
    void setMagnification(double magnification, std::optional<QPointF> anchor = std::nullopt);

    QSize sizeHint() const override;

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateScrollBars();
    void placeSurface();

    DrawingSurface* surface_;
    double magnification_ = 1;
};

}  // namespace pemblo
