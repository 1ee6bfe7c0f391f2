#pragma once
// The full-screen view inside each selection overlay. It turns pointer and key input into a
// chosen rectangle: the window under the pointer is highlighted and taken by a click, a
// rectangle is drawn by a drag, and a committed rectangle is moved by its body and resized by
// its edges. Results leave through the callbacks that the controller installs.
//
// All geometry is in surface coordinates: points, origin at the bottom-left corner of the
// surface's screen, y up; the bounds are (0, 0, width, height). The Qt event handlers convert
// from widget coordinates and call the public input functions below, which tests may call
// directly.

#include "main/capture/RegionAction.h"
#include "main/capture/RegionEdges.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace pemblo {

class SelectionSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumScreenshotSize = 8;

    struct Adjustment {
        QRectF original;    // the selection as it was at the press
        RegionEdges edges;  // the edges being dragged; empty = move
    };
    // The text drawn in the label pill and where it goes: centred on centreX, lower edge at
    // baseY (surface coordinates).
    struct Label {
        QString text;
        double centreX = 0;
        double baseY = 0;
    };

    explicit SelectionSurface(QWidget* parent = nullptr);

    // Set by the controller right after creating the surface.
    void setTitle(const QString& title) { title_ = title; }
    void setInteractive(bool interactive) { interactive_ = interactive; }
    void setPixelScale(double scale) { pixelScale_ = scale; }
    void setWindowRects(std::vector<QRectF> rects) { windowRects_ = std::move(rects); }
    void setPick(std::function<void(QRectF, RegionAction)> pick) { pick_ = std::move(pick); }
    void setCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }
    void setDidCommit(std::function<void()> didCommit) { didCommit_ = std::move(didCommit); }
    // The frozen picture of the screen painted under the dimming where no compositing manager
    // runs; a null image leaves the background transparent.
    void setBackdrop(QImage backdrop);

    const QString& title() const { return title_; }
    bool interactive() const { return interactive_; }
    double pixelScale() const { return pixelScale_; }
    const std::vector<QRectF>& windowRects() const { return windowRects_; }
    const std::optional<QRectF>& selection() const { return selection_; }
    const std::optional<QPointF>& anchor() const { return anchor_; }
    const std::optional<QRectF>& draft() const { return draft_; }
    const std::optional<QRectF>& preview() const { return preview_; }
    const std::optional<QRectF>& pressedCandidate() const { return pressedCandidate_; }
    const std::optional<Adjustment>& adjustment() const { return adjustment_; }
    QRectF surfaceBounds() const;

    // Makes the selection and the hover preview absent, stops window hover for good on this
    // surface, hides the toolbar and redraws. A press in progress is left alone.
    void clearSelection();
    // The window rectangle at `p`, aligned, or absent.
    std::optional<QRectF> candidate(QPointF p) const;
    // Refreshes the hover highlight for `p` (nothing while a press is in progress).
    void updatePreview(QPointF p);
    // `r` rounded to whole device pixels (screenshot mode) or whole points and clipped to the
    // bounds; zero-sized where it lies outside them.
    QRectF aligned(const QRectF& r) const;

    // Input in surface coordinates.
    void press(QPointF p);
    void drag(QPointF p);
    void release(QPointF p);
    void pointerMoved(QPointF p);
    void pointerExited();
    void rightPress();
    // True when the key was handled (Escape always, Return with a selection).
    bool key(int qtKey);
    void updateCursor(QPointF p);

    // Toolbar actions.
    void extract();
    void copyImage();
    void edit();
    void cancelPick();

    // What the drawing shows.
    std::optional<QRectF> rectInPlay() const;
    Label label() const;
    bool toolbarShown() const;
    // The toolbar's frame in surface coordinates (meaningful while it is shown).
    QRectF toolbarFrame() const;
    // The toolbar's buttons, in order; empty until the toolbar was first shown.
    std::vector<QPushButton*> toolbarButtons() const;

    QPointF surfacePoint(QPointF widgetPos) const;
    QRectF widgetRect(const QRectF& surfaceRect) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The surface looks the same with and without the keyboard focus: no repaint for it.
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void report(RegionAction action);
    void showToolbar();
    void hideToolbar();
    void makeToolbar();

    QString title_;
    bool interactive_ = false;
    double pixelScale_ = 1;
    std::vector<QRectF> windowRects_;
    std::function<void(QRectF, RegionAction)> pick_;
    std::function<void()> cancel_;
    std::function<void()> didCommit_;
    std::optional<QRectF> selection_;
    std::optional<QPointF> anchor_;
    std::optional<QRectF> draft_;
    std::optional<QRectF> preview_;
    std::optional<QRectF> pressedCandidate_;
    std::optional<Adjustment> adjustment_;
    QWidget* tools_ = nullptr;
    QWidget* toolStack_ = nullptr;
    std::vector<QPushButton*> buttons_;
    QRectF toolbarFrame_;
    QImage backdrop_;
};

}  // namespace pemblo
