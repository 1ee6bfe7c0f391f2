#pragma once
// A button drawn in the glass style: its label in the tone's ink on a glass plate of the same
// tone and radius. A pressed face shrinks to 0.966 on a spring, a hovered one rises by 1.25
// points while the glare follows the pointer and the shadow deepens (eased over 0.2 s); a
// disabled one shows at opacity 0.49 and does not track the pointer. Reduce Motion switches
// off scaling, lifting, animation and pointer tracking.
//
// The label is a symbol and/or a text, or whatever a subclass paints in paintLabel(); child
// widgets may also be laid out inside (they inherit the ink as their text colour and let
// clicks through to the button).

#include "main/style/LensSurface.h"
#include "main/style/OrvaneGlassStyle.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <optional>

namespace pemblo {

class GlassFaceEffect;

class GlassButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GlassButton(QWidget* parent = nullptr);
    explicit GlassButton(const QString& text, QWidget* parent = nullptr);

    OrvaneGlassStyle glassStyle() const { return style_; }
    void setGlassStyle(const OrvaneGlassStyle& style);

    // A symbol drawn before the text, `symbolSize` points square.
    void setSymbol(const QString& name, double symbolSize = 16);
    QString symbol() const { return symbol_; }

    // The last pointer position over the button (own coordinates), absent when the pointer is
    // elsewhere, the button is disabled or Reduce Motion is on.
    std::optional<QPointF> pointer() const { return pointer_; }
    // Hovered: a pointer is present and the button is enabled.
    bool hovered() const { return pointer_.has_value() && isEnabled(); }

    // The face as it is drawn now.
    double faceScale() const;
    double faceOffsetY() const;
    double faceOpacity() const;

    QSize sizeHint() const override;

protected:
    // Paints the label into `rect` (the whole button) in `ink`. The default draws the symbol
    // and the text, centred or at the leading edge as the style says.
    virtual void paintLabel(QPainter& painter, const QRectF& rect, const QColor& ink);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void init();
    void setPointer(std::optional<QPointF> pointer);
    void refresh();
    void animateHover(bool hovered);
    void animatePress(bool pressed);

    OrvaneGlassStyle style_;
    QString symbol_;
    double symbolSize_ = 16;
    std::optional<QPointF> pointer_;
    // The pointer the glare fades back from after the pointer left.
    std::optional<QPointF> lastPointer_;
    double hoverProgress_ = 0;
    double pressProgress_ = 0;
    QVariantAnimation hoverAnimation_;
    QVariantAnimation pressAnimation_;
    GlassFaceEffect* effect_;
    LensSurface::Kept kept_;
    bool painted_ = false;
};

}  // namespace pemblo
