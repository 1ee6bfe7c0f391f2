/*
 * Turns Qt's list of screens into a snapshot that other threads can read, and converts points and
 * rectangles between the coordinate spaces. Qt's screen signals lead to refresh(), which builds
 * the new list without the mutex, stores it together with the main screen's Qt rectangle under the
 * mutex, and then emits changed(). Readers copy out of the snapshot under the same mutex, and the
 * conversions use the stored rectangle instead of asking Qt.
 */
#include "platform/core/Screens.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <xcb/xcb.h>

namespace pemblo {

namespace {

// Null without an application object or on a platform other than X11; displayIDForName then falls
// back to its hash.
xcb_connection_t* qtXcbConnection() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::uint32_t Screens::displayIDForName(const QString& name) {
    if (xcb_connection_t* c = qtXcbConnection()) {
        const QByteArray n = name.toUtf8();
        // The 0 means the atom need not exist yet: the server creates it for a new name and
        // answers with the same number for that name afterwards.
        auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(n.size()), n.constData());
        if (auto* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
            const std::uint32_t atom = reply->atom;
            free(reply);
            if (atom != 0) return atom;
        }
    }
    // Without X11 (offscreen tests): a stable number from the name (FNV-1a), never 0.
    std::uint32_t h = 2166136261u;
    for (const char ch : name.toUtf8()) {
        h ^= static_cast<unsigned char>(ch);
        h *= 16777619u;
    }
    return h == 0 ? 1 : h;
}

Screens& Screens::shared() {
    static Screens* instance = new Screens();  // lives as long as the application
    return *instance;
}

Screens::Screens() {
    if (qGuiApp) {
        for (QScreen* s : QGuiApplication::screens()) watch(s);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
            watch(s);
            refresh();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
            // The removed screen is still listed while this signal runs.
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { refresh(); });
    }
    refresh();
}

// Qt drops these connections when the screen is destroyed, so a removed screen needs no
// disconnecting.
void Screens::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { refresh(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { refresh(); });
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, [this] { refresh(); });
}

void Screens::refresh() {
    std::vector<ScreenInfo> list;
    QRectF mainQt;
    if (qGuiApp) {
        QScreen* primary = QGuiApplication::primaryScreen();
        QList<QScreen*> all = QGuiApplication::screens();
        if (primary) {
            // The main screen is moved to the front because mainScreen() returns the first entry.
            all.removeAll(primary);
            all.prepend(primary);
            mainQt = primary->geometry();
        }
        // Flips y about the main screen's bottom edge. With a main screen of 1920 x 1080 at (0,
        // 0), a Qt rectangle at y 100 with height 200 gets y = 1080 - 300 = 780. It uses the local
        // mainQt because mainQt_ still holds the previous rectangle here.
        const auto toDesktop = [&](const QRectF& r) {
            return QRectF(r.x() - mainQt.x(), (mainQt.y() + mainQt.height()) - (r.y() + r.height()), r.width(),
                          r.height());
        };
        for (QScreen* s : all) {
            ScreenInfo info;
            info.name = s->name();
            info.displayID = displayIDForName(info.name);
            info.qtGeometry = s->geometry();
            info.frame = toDesktop(info.qtGeometry);
            info.visibleFrame = toDesktop(s->availableGeometry());
            info.backingScale = s->devicePixelRatio();
            info.isMain = s == primary;
            list.push_back(info);
        }
    }
    {
        std::lock_guard lock(mutex_);
        mainQt_ = mainQt;
        screens_ = std::move(list);
    }
    // Emitted after the mutex is released: a directly connected slot may call screens() or a
    // conversion, which would deadlock on the non-recursive mutex.
    Q_EMIT changed();
}

std::vector<ScreenInfo> Screens::screens() const {
    std::lock_guard lock(mutex_);
    return screens_;
}

std::optional<ScreenInfo> Screens::screen(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : screens_)
        if (s.displayID == displayID) return s;
    return std::nullopt;
}

std::optional<ScreenInfo> Screens::mainScreen() const {
    std::lock_guard lock(mutex_);
    if (screens_.empty()) return std::nullopt;
    return screens_.front();
}

// Finds the screen again by name in Qt's current list, since a kept pointer could outlive its
// screen.
QScreen* Screens::qscreen(std::uint32_t displayID) const {
    const auto info = screen(displayID);
    if (!info || !qGuiApp) return nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == info->name) return s;
    return nullptr;
}

QRectF Screens::desktopFromQt(const QRectF& r) const {
    std::lock_guard lock(mutex_);
    return QRectF(r.x() - mainQt_.x(), (mainQt_.y() + mainQt_.height()) - (r.y() + r.height()), r.width(), r.height());
}

QRectF Screens::qtFromDesktop(const QRectF& r) const {
    std::lock_guard lock(mutex_);
    return QRectF(r.x() + mainQt_.x(), (mainQt_.y() + mainQt_.height()) - (r.y() + r.height()), r.width(), r.height());
}

// A point has no height to take off: with the main screen at (0, 0) and 1080 high, Qt y 100
// becomes 980, and qtFromDesktop turns 980 back into 100.
QPointF Screens::desktopFromQt(const QPointF& p) const {
    std::lock_guard lock(mutex_);
    return QPointF(p.x() - mainQt_.x(), (mainQt_.y() + mainQt_.height()) - p.y());
}

QPointF Screens::qtFromDesktop(const QPointF& p) const {
    std::lock_guard lock(mutex_);
    return QPointF(p.x() + mainQt_.x(), (mainQt_.y() + mainQt_.height()) - p.y());
}

// Both spaces have y down, so only the origin moves: with the main screen at Qt (1920, 0), x 2000
// becomes 80.
QRectF Screens::windowListFromQt(const QRectF& r) const {
    std::lock_guard lock(mutex_);
    return r.translated(-mainQt_.x(), -mainQt_.y());
}

QRectF Screens::qtFromWindowList(const QRectF& r) const {
    std::lock_guard lock(mutex_);
    return r.translated(mainQt_.x(), mainQt_.y());
}

// Takes no lock here, because each of the two steps locks the mutex itself.
QRectF Screens::desktopFromWindowList(const QRectF& r) const { return desktopFromQt(qtFromWindowList(r)); }

}  // namespace pemblo
