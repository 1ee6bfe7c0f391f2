#pragma once
// A frameless, stay-on-top window of one colour, for tests that look for a window's pixels.

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace pemblo::test {

class SolidWindow : public QWidget {
public:
    explicit SolidWindow(QColor color) : color_(color) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

}  // namespace pemblo::test
