#pragma once
// The screens of the desktop, in the application's desktop coordinates: points, origin at the
// bottom-left corner of the main screen, y up. Also converts between the coordinate spaces:
// Qt's global coordinates (points, origin top-left of the virtual desktop, y down),
// desktop coordinates, and window-list coordinates (points, origin top-left of the main
// screen, y down).

#include <QObject>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class QScreen;

namespace pemblo {

struct ScreenInfo {
    // Unique and stable while the screen is connected; on X11 the atom of the RandR
    // monitor's name.
    std::uint32_t displayID = 0;
    QString name;
    QRectF frame;               // desktop coordinates
    QRectF visibleFrame;        // desktop coordinates, without panels and docks
    double backingScale = 1.0;  // pixels per point
    QRectF qtGeometry;          // Qt global coordinates
    bool isMain = false;
};

class Screens : public QObject {
    Q_OBJECT
public:
    // Created on first use on the main thread (needs a QGuiApplication). The snapshot
    // functions below may then be called from any thread.
    static Screens& shared();

    // Main screen first, then the others in the order the windowing system lists them.
    std::vector<ScreenInfo> screens() const;
    std::optional<ScreenInfo> screen(std::uint32_t displayID) const;
    std::optional<ScreenInfo> mainScreen() const;
    // Main thread only.
    QScreen* qscreen(std::uint32_t displayID) const;

    // Coordinate conversions, based on the main screen's current frame.
    QRectF desktopFromQt(const QRectF& qtRect) const;
    QRectF qtFromDesktop(const QRectF& desktopRect) const;
    QPointF desktopFromQt(const QPointF& qtPoint) const;
    QPointF qtFromDesktop(const QPointF& desktopPoint) const;
    QRectF windowListFromQt(const QRectF& qtRect) const;
    QRectF qtFromWindowList(const QRectF& windowListRect) const;
    QRectF desktopFromWindowList(const QRectF& windowListRect) const;

    // The display number the windowing system gives a screen of this name.
    static std::uint32_t displayIDForName(const QString& name);

Q_SIGNALS:
    // Screens were added or removed, or one changed its geometry or scale.
    void changed();

private:
    Screens();
    void refresh();
    void watch(QScreen* screen);

    mutable std::mutex mutex_;
    std::vector<ScreenInfo> screens_;
    QRectF mainQt_;
};

}  // namespace pemblo
