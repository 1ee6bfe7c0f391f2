#pragma once
// A popover: a popup window with a rounded bubble whose arrow points at the control that
// opened it, below the control (or above it when the screen has no room below), kept on the
// control's screen. A surface painted behind the content reaches 24 points beyond it on every
// side and so fills the whole bubble.
//
// A click outside closes it; a click on the anchor only closes it (the anchor does not open it
// again); Escape closes it. With a compositing manager the bubble has soft edges and a
// shadow; without one the window is opaque and shaped to the bubble, so nothing shows black.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace pemblo {

class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    using Surface = std::function<void(QPainter&, const QRectF&)>;

    // A popover of `anchor`, owned by it; it deletes itself when closed.
    explicit PopoverWindow(QWidget* anchor);

    // The content, laid out at its size hint (owned by the popover).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Lays `surface` behind the content, reaching `reach` points beyond it on every side,
    // without taking clicks.
    void toolbarPopoverBackground(Surface surface, double reach = 24);

    // Places the popover at its anchor and shows it with the keyboard focus on `focus` (or
    // on the content).
    void open(QWidget* focus = nullptr);

    QWidget* anchor() const { return anchor_; }
    // Whether the bubble was painted with translucent edges (a compositing manager ran when
    // the popover was made).
    bool translucent() const { return translucent_; }
    // The bubble's rectangle in window coordinates, and whether it opened below its anchor.
    QRect bubbleRect() const;
    bool opensBelow() const { return below_; }

    // Where a bubble of `bubble` size goes for an anchor at `anchor` (global coordinates) on
    // a screen whose usable area is `screen`: the bubble's global rectangle, whether it is
    // below the anchor, and the arrow's x within the bubble.
    struct Placement {
        QRect bubble;
        bool below = true;
        double arrowX = 0;
    };
    static Placement place(const QRect& anchor, const QSize& bubble, const QRect& screen);

    static constexpr int arrowHeight = 9;
    static constexpr int arrowHalfWidth = 10;
    static constexpr double bubbleRadius = 12;
    static constexpr int screenMargin = 6;

signals:
    // The popover closed (by a choice, Escape, a click outside or its anchor going away).
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPainterPath bubblePath() const;
    void layoutContent();

    QPointer<QWidget> anchor_;
    QWidget* content_ = nullptr;
    Surface surface_;
    double reach_ = 24;
    bool translucent_;
    int margin_;
    bool below_ = true;
    double arrowX_ = 0;
    bool closedSent_ = false;
};

}  // namespace pemblo
