#pragma once
// The canvas view that edits one MarkDocument with the mouse and shows it: over an image in
// the editor, or transparently over the live screen in a marked recording.
//
// The view works in canvas points (origin top-left, y down). Its host may set a zoom: the
// view is then zoom x the document's size, paints scaled, maps the pointer back to canvas
// points and keeps its pick tolerance, selection chrome and text field at their screen size.
// Main thread only; the document must outlive the view.

#include "main/marks/MarkDocument.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace pemblo {

class DrawingSurface : public QWidget {
    Q_OBJECT

public:
    // Tells the document whether it can sample the canvas (whether an image is given). The
    // caller sets the document's onChange to redraw the view (update()).
    DrawingSurface(MarkDocument& document, std::optional<QImage> image, QWidget* parent = nullptr);
    ~DrawingSurface() override;

    MarkDocument& document() const { return *document_; }
    const std::optional<QImage>& backgroundImage() const { return backgroundImage_; }

    // Off: presses do nothing, no cursor is set and the selection is hidden. Switching off
    // ends a stroke (committed) or an adjustment (recorded) in progress.
    bool drawingEnabled() const { return drawingEnabled_; }
    void setDrawingEnabled(bool enabled);

    // Screen pixels per canvas point, set by the host; positive.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);

    // Turns the open text field into a text mark (trimmed, at most 240 characters as the
    // user perceives them; nothing for a blank field) and closes it. Nothing without a field.
    void commitText();

    // The open text field, if any (its host and tests read it).
    QLineEdit* textField() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The pointer in canvas points, clamped into the canvas.
    QPointF canvasPoint(const QPointF& widgetPoint) const;
    // Commits a stroke or records an adjustment in progress.
    void endGesture();
    void sampleColor(const QPointF& p);
    void openTextField(const QPointF& p);
    void placeTextField();
    void updateCursor();

    MarkDocument* document_;
    std::optional<QImage> backgroundImage_;
    bool drawingEnabled_ = true;
    bool dragging_ = false;
    bool adjusting_ = false;
    double zoom_ = 1;
    QPointer<QLineEdit> editor_;
    std::optional<QPointF> textPoint_;
    // Width of the open field in canvas points.
    double textWidth_ = 0;
};

}  // namespace pemblo
