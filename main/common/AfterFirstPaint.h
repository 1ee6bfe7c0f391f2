#pragma once
// Runs a task once, after a window has been painted for its first showing and the picture
// handed to the screen: for work that should neither delay that picture nor wait long after it.

#include <QObject>

#include <functional>

class QEvent;
class QWindow;

namespace pemblo {

class AfterFirstPaint : public QObject {
public:
    // Belongs to `window` and goes with it (or once the task has run).
    AfterFirstPaint(QWindow* window, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> then_;
};

}  // namespace pemblo
