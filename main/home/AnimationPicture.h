#pragma once
// The whole picture of an animated widget, what the window shows beneath it included, kept
// beside the widget. A frame's changes are drawn into it and put straight onto the window
// (WindowPixels): the window does not repaint the widgets under the animation at every frame,
// nor wait for the server before each one. Whenever Qt paints the widget, it paints the same
// pixels the ordinary way. What lies beneath is taken again when the widget has moved on its
// window, the window changed size or Qt painted the widget for a reason of its own.

#include "platform/windows/WindowPixels.h"

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QWindow>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace pemblo {

class AnimationPicture : public QObject {
public:
    explicit AnimationPicture(QWidget& widget);
    ~AnimationPicture() override;

    // Off, the widget's frames are painted with the window as any other's.
    void setActive(bool active);
    bool active() const { return active_; }
    // Whether the next refresh draws all of it: what lies beneath moved or has not been drawn.
    bool stale() const;
    // Draws each rectangle of `changed` (widget coordinates) anew: what lies beneath, then
    // `content` clipped to it; all of it when stale. The painter goes from frame to frame:
    // `content` finds it clipped to the rectangle, with its own render hints, and leaves its
    // opacity, composition mode and transformation as it found them. Returns the rectangles drawn, or, while
    // the window is not exposed, those to be painted with the window (nothing is drawn then).
    // Not while the widget is being painted. Kept as rectangles, not a region: the region of a few
    // overlapping-free rectangles falls into many bands, each then drawn and sent on its own.
    std::vector<QRect> refresh(const std::vector<QRect>& changed,
                               const std::function<void(QPainter&, const QRect&)>& content);
    // Shows `parts` of the picture on the screen: straight onto the window, else through a
    // repaint of the widget.
    void show(const std::vector<QRect>& parts);
    // From the widget's paintEvent: a paint that show() did not ask for may come from a change
    // of what lies beneath, which is then taken again.
    void painted(const QRegion& region);
    const QImage& picture() const;
    // Whether its frames went onto the window through shared memory the last time.
    bool sharesMemory() const { return pixels_.sharesMemory(); }
    // True while what lies beneath is being taken: the widget then paints nothing.
    bool takingBeneath() const { return taking_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the widget lies on its window, and the window's size, as the picture was made for.
    struct Beneath {
        QPoint offset;
        QSize window;
        double ratio = 0;
        friend bool operator==(const Beneath&, const Beneath&) = default;
    };
    std::optional<Beneath> beneath() const;
    bool stale(const std::optional<Beneath>& under) const;
    QPainter& painter();
    void takeBeneath(const Beneath& under);
    void endPainter() const;
    void watchExposure(bool watch);

    QWidget& widget_;
    bool active_ = false;
    QImage under_;  // what lies beneath
    QImage picture_;
    mutable QPainter painter_;  // on picture_, while frames are drawn into it
    std::optional<Beneath> pictureBeneath_;
    bool taking_ = false;
    QRegion asked_;  // repaints asked for by show(), not yet painted
    QPointer<QWindow> watched_;
    WindowPixels pixels_;
};

}  // namespace pemblo
