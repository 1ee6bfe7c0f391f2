#pragma once
// Pieces of the text recognition window: the titled card that holds the image and the result,
// the image preview (fitted or one point per pixel), the footer's buttons and its spinner.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace pemblo::textwindow {

class SymbolLabel;

// A titled card: header (symbol, title, trailing widgets), hairline, content; paper
// background with a rounded hairline border.
class Pane : public QWidget {
    Q_OBJECT
public:
    explicit Pane(QWidget* parent = nullptr);
    void setTitle(const QString& title, const QString& symbol);
    QString title() const { return title_; }
    // Widgets at the header's end.
    QHBoxLayout* trailing() const { return trailing_; }
    // Takes the content widget, which fills the rest of the card.
    void setContent(QWidget* content);
    void setDark(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString symbol_;
    SymbolLabel* symbolLabel_;
    QLabel* titleLabel_;
    QHBoxLayout* trailing_;
    QVBoxLayout* column_;
    bool dark_ = false;
};

// The image on its matte: fitted into the pane less 14 points on every side, never enlarged,
// or at one point per pixel in a scroll view that starts centred.
class ImagePreview : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImagePreview(QWidget* parent = nullptr);
    // A null image shows only the matte.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void setOriginalSize(bool original);
    bool originalSize() const { return original_; }
    void setDark(bool dark);

    // Fit mode: the image's size in points for a view of `view` points (s = min(1, (W-28)/w,
    // (H-28)/h), each available extent at least 1).
    static QSizeF fittedSize(const QSize& imagePixels, const QSizeF& view);
    // Where the image is drawn, in viewport coordinates.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize contentSize() const;
    void updateScrollBars();
    void centre();
    const QImage& scaledFor(const QSize& devicePixels);

    QImage image_;
    QImage scaled_;  // the fitted image at device pixels
    bool original_ = false;
    bool dark_ = false;
};

// A borderless text button.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainButton(const QString& text, int pixelSize, bool medium, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// A small indeterminate progress spinner.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    void setColor(const QColor& color) { color_ = color; }
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int phase_ = 0;
    QColor color_;
};

// A label showing one symbol.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, int side, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return QSize(side_, side_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int side_;
    QColor color_;
};

}  // namespace pemblo::textwindow
