#pragma once
// Shows where the keyboard focus is: a ring 2 points wide in the accent colour, 1 point
// outside the focused control, following its corners. It appears once the user moves the
// focus with the keyboard (Tab, Shift+Tab, the arrow keys) and goes away at the next mouse
// press, so a click never leaves a ring behind. Text fields, lists and tables, rows that draw
// their own focus outline, whole windows and the stock dialogs (which have their own look) get
// none.
//
// Main thread only. install() once on the running application.

#include <QPointer>
#include <QWidget>

namespace pemblo {

class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 2;
    static constexpr int gap = 1;

    // Starts following the focus of the whole application (again: does nothing).
    static void install();
    // The ring while one shows, else null.
    static FocusRing* shown();

    // The control's corner radius, for a ring that follows it (6 when not given).
    static void setRadius(QWidget* control, double radius);
    // The control draws its focus itself: it never gets a ring.
    static void setDrawsOwnFocus(QWidget* control);
    // Whether `widget`, once it has the focus by the keyboard, shows a ring.
    static bool ringed(const QWidget* widget);

    QWidget* target() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FocusRingTracker;
    explicit FocusRing(QWidget* window);
    void attach(QWidget* target);
    void place();

    QPointer<QWidget> target_;
    QList<QPointer<QWidget>> watched_;
};

}  // namespace pemblo
