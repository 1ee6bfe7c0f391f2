/*
 * Draws one outline around the focused control while the keyboard is in use. An application-wide
 * event filter keeps a flag that navigation keys set and presses of the mouse or a touch clear,
 * and each focus change is checked against that flag. If the control qualifies, the outline widget
 * is created in, or reused from, the control's window and attached to it. From then on it watches
 * the control and its containers and places itself again whenever one of them moves, resizes,
 * shows or hides.
 */
#include "main/style/FocusRing.h"

#include "main/style/Palette.h"
#include "main/style/Shapes.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QTimer>

namespace pemblo {

namespace {

constexpr char radiusKey[] = "pembloFocusRingRadius";
constexpr char ownFocusKey[] = "pembloDrawsOwnFocus";
constexpr double defaultRadius = 4;
// 1 + 2 = 3: how far the ring widget extends past the control on each side, enough for the gap and
// the full stroke.
constexpr int reach = FocusRing::gap + static_cast<int>(FocusRing::width);

bool navigationKey(const QKeyEvent* key) {
    // Shift is left out of the mask on purpose of the check, since Shift+Tab must count; Ctrl+Tab
    // and the like do not.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: return true;
        default: return false;
    }
}

bool stockDialog(const QWidget* window) {
    return qobject_cast<const QFileDialog*>(window) || qobject_cast<const QMessageBox*>(window) ||
           qobject_cast<const QColorDialog*>(window) || qobject_cast<const QFontDialog*>(window) ||
           qobject_cast<const QInputDialog*>(window) || qobject_cast<const QProgressDialog*>(window);
}

}  // namespace

// Watches the keyboard and the mouse of the whole application and puts the one ring on the
// focused control while the focus was last moved by the keyboard.
class FocusRingTracker : public QObject {
public:
    explicit FocusRingTracker(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

    // A guarded pointer, because the ring is a child of the window it lies in and is destroyed
    // along with it.
    QPointer<FocusRing> ring;

    void follow(QWidget* focused) {
        // A null widget, as reported when no control has the focus, is not ringed either, so it
        // detaches the ring here and focused is not null below.
        if (!keyboard_ || !FocusRing::ringed(focused)) {
            if (FocusRing* current = ring.data()) current->attach(nullptr);
            return;
        }
        QWidget* window = focused->window();
        FocusRing* current = ring.data();
        // A child widget can only draw inside its own window, so focus moving to another window
        // needs a new ring there; within one window the same ring is reused.
        if (!current || current->parentWidget() != window) {
            delete current;
            current = new FocusRing(window);
            ring = current;
        }
        current->attach(focused);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                // The filter runs before the key reaches its receiver. Once the flag is set,
                // focusChanged alone moves the ring; the deferred call also covers a first key
                // that leaves the focus where it was.
                if (navigationKey(static_cast<QKeyEvent*>(event)) && !keyboard_) {
                    keyboard_ = true;
                    // The key may move the focus first; the ring goes where it ends up.
                    QTimer::singleShot(0, this, [this] { follow(QApplication::focusWidget()); });
                }
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::TouchBegin:
                if (keyboard_) {
                    keyboard_ = false;
                    if (FocusRing* current = ring.data()) current->attach(nullptr);
                }
                break;
            default: break;
        }
        // Events are only observed: returning true would take them away from the whole
        // application.
        return false;
    }

private:
    bool keyboard_ = false;
};

namespace {
FocusRingTracker* tracker = nullptr;
}

void FocusRing::install() {
    // Without an application nothing is set up and the pointer stays null, so a later call can
    // still install the tracker.
    if (tracker || !qApp) return;
    tracker = new FocusRingTracker(qApp);
    qApp->installEventFilter(tracker);
}

FocusRing* FocusRing::shown() {
    FocusRing* ring = tracker ? tracker->ring.data() : nullptr;
    return ring && ring->isVisible() ? ring : nullptr;
}

void FocusRing::setRadius(QWidget* control, double radius) { control->setProperty(radiusKey, radius); }

void FocusRing::setDrawsOwnFocus(QWidget* control) { control->setProperty(ownFocusKey, true); }

bool FocusRing::ringed(const QWidget* widget) {
    if (!widget || widget->isWindow() || !widget->isVisible() || !widget->isEnabled()) return false;
    // The policy must include focus by Tab; a control that takes it by click only is refused.
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->property(ownFocusKey).toBool()) return false;
    // Fields show a caret and lists their current cell.
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QAbstractScrollArea*>(widget))
        return false;
    return !stockDialog(widget->window());
}

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
    // The ring overlaps the control and lies above it, so clicks have to pass through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::attach(QWidget* target) {
    // The old filters go first, or the ring would keep reacting to widgets it no longer follows.
    // Some of these widgets may have been destroyed meanwhile, which leaves null entries.
    for (const QPointer<QWidget>& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
    target_ = target;
    if (!target) {
        hide();
        return;
    }
    // The ring follows the control and every container between it and the window.
    for (QWidget* w = target; w && w != parentWidget(); w = w->parentWidget()) {
        // A container that moves carries the control along without the control getting a Move
        // event, so each level is watched. The window itself is not, as positions are relative to
        // it.
        w->installEventFilter(this);
        watched_.append(w);
    }
    place();
}

void FocusRing::place() {
    QWidget* target = target_.data();
    QWidget* window = parentWidget();
    if (!target || !window || !target->isVisibleTo(window)) {
        hide();
        return;
    }
    const QRect control(target->mapTo(window, QPoint(0, 0)), target->size());
    // Set before the region is built, which uses the new rect() and pos(). A control at (10, 20)
    // sized 80 x 24 gives a ring at (7, 17) sized 86 x 30.
    setGeometry(control.adjusted(-reach, -reach, reach, reach));
    // Inside a scrolled view the ring shows only where the view does.
    QRegion visible(rect());
    for (QWidget* w = target->parentWidget(); w && w != window; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        // Each enclosing viewport, in ring coordinates, cuts the region further. For a ring at y
        // 17 and 30 high, a viewport from y 0 to 40 leaves the top 23 rows.
        if (area && area->viewport() == w) visible &= QRegion(QRect(w->mapTo(window, QPoint(0, 0)) - pos(), w->size()));
    }
    if (visible == QRegion(rect()))
        clearMask();
    else
        setMask(visible);
    // Siblings created or raised since the last placement would otherwise cover the ring.
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange: place(); break;
        case QEvent::EnabledChange:
            if (const QWidget* target = target_.data(); target && watched == target && !target->isEnabled()) hide();
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    const QWidget* target = target_.data();
    if (!target) return;
    const QVariant given = target->property(radiusKey);
    // The stroke's centre line runs 2 outside the control, so its corners need 2 more to stay
    // concentric: with the default, 4 + 1 + 1 = 6.
    const double radius = (given.isValid() ? given.toDouble() : defaultRadius) + gap + width / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(palette::deskAccent), width));
    p.setBrush(Qt::NoBrush);
    // Half the stroke falls on either side of the path; without the inset the outer half would be
    // cut off at the widget's edge.
    const double inset = width / 2;
    p.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius));
}

}  // namespace pemblo
