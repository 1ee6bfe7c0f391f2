#pragma once
// The 44-point glass badge beside the application's name: the mascot at rest, taking off and
// flying a small loop, flapping its wings, while the pointer rests on it. Decorative.

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace pemblo {

class FlyingOrvaneBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 44;
    static constexpr double mascotSide = 28;
    static constexpr QPointF wingPivot{0.453125, 0.5078125};

    // The mascot's pose: rotation of the whole group (radians), its offset (points, y down)
    // and the wing angle (degrees).
    struct Pose {
        double rotation = 0;
        QPointF offset;
        double wingDegrees = 0;
        friend bool operator==(const Pose&, const Pose&) = default;
    };

    // Flight progress 0...1.25 for t seconds after takeoff: one 1.25 s flight, then a 0.75 s
    // rest, every 2 s.
    static double progress(double seconds);
    static Pose pose(double progress);

    explicit FlyingOrvaneBadge(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }
    bool flying() const;
    // The pose drawn now.
    Pose currentPose() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startEasing();
    void tick();

    std::optional<QElapsedTimer> takeoff_;
    // The 0.2 s ease-out between resting and flying starts from this pose.
    Pose easeFrom_;
    QElapsedTimer easeClock_;
    bool easing_ = false;
    QTimer timeline_;
};

}  // namespace pemblo
