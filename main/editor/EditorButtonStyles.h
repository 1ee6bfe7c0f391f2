#pragma once
// The editor window's two own buttons: the copy button (radius 15, paper fill that turns
// sprout while hovered and pressed, dimmed to 0.49 when disabled) and the footer's extract-text
// button (radius 6, a tint of deskAccent, or a light green in the dark appearance, with no
// disabled look of its own). Neither animates.

#include "main/style/Palette.h"

#include <QAbstractButton>

namespace pemblo {

struct CopyImageButtonStyle {
    struct Colors {
        Rgba fill;
        Rgba border;
    };
    // First matching row: pressed; enabled and hovered; otherwise.
    static Colors colors(bool pressed, bool hovered, bool enabled);
    static constexpr double radius = 15;
};

struct ExtractTextButtonStyle {
    static Rgba tint(bool dark);
    static double fillOpacity(bool pressed, bool hovered) { return pressed ? 0.25 : hovered ? 0.17 : 0.10; }
    static double borderOpacity(bool hovered) { return hovered ? 0.38 : 0.22; }
    static constexpr double radius = 6;
};

// A text button drawn with CopyImageButtonStyle.
class CopyImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CopyImageButton(const QString& text, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    QSize sizeHint() const override { return {54, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool hovered_ = false;
};

// A button drawn with ExtractTextButtonStyle: an optional symbol and a text in the tint. It
// follows the appearance (light or dark palette) while it is shown.
class ExtractTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ExtractTextButton(const QString& text, const QString& symbol = {}, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    // Whether the window uses the dark appearance (from its palette).
    bool dark() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    bool hovered_ = false;
};

}  // namespace pemblo
