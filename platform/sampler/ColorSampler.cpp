/*
 * Grabs each screen as a still image, covers it with a window painting that image, and turns the
 * first deciding input into one answer. A session owns the windows and the handler; the session
 * itself sits in a single static slot, so a filled slot means a picker is open. Mouse and key
 * events in a window call the session's finish(), which empties the slot, closes the windows and
 * queues the handler. Colours are read from the stored grabs, so what changes on screen meanwhile
 * has no effect on the pick.
 */
#include "platform/sampler/ColorSampler.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace pemblo {

namespace {

class SamplerSession;

// One borderless window covering one screen and showing its frozen grab.
class SamplerWindow final : public QWidget {
public:
    SamplerWindow(SamplerSession* session, QScreen* screen, QImage grab)
        : QWidget(nullptr,
                  Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
          session_(session),
          grab_(std::move(grab)) {
        // The session decides when the window dies, through deleteLater() in closeWindows().
        setAttribute(Qt::WA_DeleteOnClose, false);
        // Without tracking, move events would come only while a button is held, and the magnifier
        // would stand still.
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
        setFocusPolicy(Qt::StrongFocus);
        setScreen(screen);
        setGeometry(screen->geometry());
        // Gives the first paint a pointer position before any mouse event arrives; it needs the
        // geometry set above to map correctly.
        pointer_ = mapFromGlobal(QCursor::pos());
    }

    // The session is over: input that was already queued for this window is ignored.
    void detach() { session_ = nullptr; }

    // The colour of the grab's pixel under a point of this window.
    QColor colorAt(const QPoint& local) const {
        // An invalid colour, which mousePressEvent() turns into a cancel; it also keeps the
        // divisions below from dividing by zero.
        if (grab_.isNull() || width() <= 0 || height() <= 0) return {};
        // Window and grab can differ in size on scaled screens: with a window 1920 wide and a grab
        // 3840 wide, x = 100 reads pixel column 200. The clamp keeps points outside the window on
        // the nearest edge pixel.
        const int x = std::clamp(local.x() * grab_.width() / width(), 0, grab_.width() - 1);
        const int y = std::clamp(local.y() * grab_.height() / height(), 0, grab_.height() - 1);
        return grab_.pixelColor(x, y);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override {
        pointer_ = event->position().toPoint();
        update();
    }
    void enterEvent(QEnterEvent* event) override {
        pointer_ = event->position().toPoint();
        update();
    }
    void leaveEvent(QEvent*) override {
        // A position outside the window, so that paintEvent() draws no magnifier on a screen the
        // pointer has left.
        pointer_ = QPoint(-10000, -10000);
        update();
    }
    void mousePressEvent(QMouseEvent* event) override;
    // The second press of a double click is a press like any other.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void keyPressEvent(QKeyEvent* event) override;

private:
    SamplerSession* session_;  // cleared when the session closes this window
    QImage grab_;
    QPoint pointer_;
};

// One run of the picker, from open() to finish(). Its windows hold a plain pointer back to it, so
// they must be detached before it is destroyed.
class SamplerSession {
public:
    explicit SamplerSession(ColorSampler::Handler handler) : handler_(std::move(handler)) {}
    ~SamplerSession() { closeWindows(); }

    bool open() {
        // All screens are grabbed before any window is shown, or a picker window could end up in a
        // later grab.
        std::vector<SamplerWindow*> opened;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QPixmap grab = screen->grabWindow(0);
            // A screen that cannot be grabbed gets no window; open() fails only when this happens
            // to all of them.
            if (grab.isNull()) continue;
            opened.push_back(new SamplerWindow(this, screen, grab.toImage()));
            windows_.emplace_back(opened.back());
        }
        if (opened.empty()) return false;
        // Keyboard input goes to the picker whichever screen the pointer is on.
        SamplerWindow* focus = opened.front();
        for (SamplerWindow* window : opened) {
            window->show();
            if (window->geometry().contains(QCursor::pos())) focus = window;
        }
        focus->activateWindow();
        focus->setFocus();
        focus->grabKeyboard();
        return true;
    }

    void finish(std::optional<QColor> colour);

private:
    // Runs from finish() and again from the destructor, where the emptied list makes it do
    // nothing. Detaching comes first so that events still on their way find no session; the
    // QPointer is null if a window was destroyed elsewhere.
    void closeWindows() {
        for (const QPointer<SamplerWindow>& pointer : windows_) {
            SamplerWindow* window = pointer.data();
            if (!window) continue;
            window->detach();
            window->releaseKeyboard();
            window->hide();
            window->deleteLater();
        }
        windows_.clear();
    }

    ColorSampler::Handler handler_;
    std::vector<QPointer<SamplerWindow>> windows_;
};

// The slot for the open session. finish() moves the session out of it, so isActive() turns false
// before the handler has run.
std::unique_ptr<SamplerSession>& current() {
    static std::unique_ptr<SamplerSession> session;
    return session;
}

void SamplerSession::finish(std::optional<QColor> colour) {
    // Take ownership back from the registry first: the handler may open a new picker.
    std::unique_ptr<SamplerSession> self = std::move(current());
    closeWindows();
    auto handler = std::move(handler_);
    // Delivered from the event loop, after the windows have gone.
    QTimer::singleShot(0, qApp, [handler = std::move(handler), colour] {
        if (handler) handler(colour);
    });
    // Deleting the session while one of its windows is still in an event handler is safe:
    // the windows are only deleted later.
    self.reset();
}

void SamplerWindow::mousePressEvent(QMouseEvent* event) {
    // A press queued before detach() must not finish a session a second time.
    if (!session_) return;
    if (event->button() == Qt::LeftButton) {
        // Buttons other than left and right leave the picker open.
        const QColor colour = colorAt(event->position().toPoint());
        session_->finish(colour.isValid() ? std::optional<QColor>(colour.toRgb()) : std::nullopt);
    } else if (event->button() == Qt::RightButton) {
        session_->finish(std::nullopt);
    }
}

void SamplerWindow::keyPressEvent(QKeyEvent* event) {
    if (session_ && event->key() == Qt::Key_Escape)
        session_->finish(std::nullopt);
    else
        QWidget::keyPressEvent(event);
}

void SamplerWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(rect(), grab_);
    if (!rect().contains(pointer_)) return;

    // Magnifier: 15 x 15 pixels around the pointer, 8 times enlarged, beside the pointer.
    constexpr int cells = 15, cell = 8, side = cells * cell;
    // The same mapping as colorAt(), so that the centre cell and the swatch show the pixel a click
    // would pick.
    const int gx = std::clamp(pointer_.x() * grab_.width() / std::max(1, width()), 0, grab_.width() - 1);
    const int gy = std::clamp(pointer_.y() * grab_.height() / std::max(1, height()), 0, grab_.height() - 1);
    // The lens sits 20 pixels right of and below the pointer and flips to the other side where it
    // would not fit: in a window 1920 wide with the pointer at x = 1800, 1820 + 120 passes the
    // edge, so it starts at 1800 - 20 - 120 = 1660. The extra 26 in height is room for the swatch
    // row.
    QPoint origin = pointer_ + QPoint(20, 20);
    if (origin.x() + side > width()) origin.setX(pointer_.x() - 20 - side);
    if (origin.y() + side + 26 > height()) origin.setY(pointer_.y() - 20 - side - 26);
    const QRect lens(origin, QSize(side, side));

    painter.fillRect(lens.adjusted(-2, -2, 2, 28), QColor(20, 20, 20, 230));
    for (int row = 0; row < cells; ++row)
        for (int col = 0; col < cells; ++col) {
            // With 15 cells the half is 7, so row 7, column 7 is the pixel under the pointer.
            // Cells beyond the edge of the grab are black.
            const int x = gx + col - cells / 2, y = gy + row - cells / 2;
            const QColor c = (x >= 0 && y >= 0 && x < grab_.width() && y < grab_.height()) ? grab_.pixelColor(x, y)
                                                                                           : QColor(0, 0, 0);
            painter.fillRect(QRect(lens.x() + col * cell, lens.y() + row * cell, cell, cell), c);
        }
    painter.setPen(QColor(255, 255, 255, 60));
    for (int i = 1; i < cells; ++i) {
        painter.drawLine(lens.x() + i * cell, lens.y(), lens.x() + i * cell, lens.bottom());
        painter.drawLine(lens.x(), lens.y() + i * cell, lens.right(), lens.y() + i * cell);
    }
    const QRect centre(lens.x() + (cells / 2) * cell, lens.y() + (cells / 2) * cell, cell, cell);
    painter.setPen(QPen(Qt::white, 1));
    // drawRect() with a one-pixel pen covers one pixel more than the rectangle's size, hence the
    // trimming: white runs just inside the centre cell and black just around it, so the mark shows
    // on light and dark pixels alike.
    painter.drawRect(centre.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(centre.adjusted(-1, -1, 0, 0));

    const QColor picked = grab_.pixelColor(gx, gy);
    const QRect swatch(lens.x(), lens.bottom() + 6, 18, 18);
    painter.fillRect(swatch, picked);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    // The swatch (18) and the gap (8) leave side - 26 = 94 pixels, so the text ends level with the
    // lens.
    painter.drawText(QRect(swatch.right() + 8, swatch.y(), side - 26, 18), Qt::AlignVCenter | Qt::AlignLeft,
                     picked.name(QColor::HexRgb).toUpper());
}

}  // namespace

void ColorSampler::show(Handler handler) {
    // The old session must leave the slot before the new one enters; its handler gets its empty
    // answer later, from the event loop.
    if (current()) current()->finish(std::nullopt);
    current() = std::make_unique<SamplerSession>(std::move(handler));
    // With no screen grabbed the handler is still answered, also through the event loop and not
    // from inside this call.
    if (!current()->open()) current()->finish(std::nullopt);
}

bool ColorSampler::isActive() { return current() != nullptr; }

}  // namespace pemblo
