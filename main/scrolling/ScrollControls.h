#pragma once
// The floating panel's view during a scrolling capture: a title that moves the panel, the
// copy button, the growing preview kept scrolled to its newest rows, the size line, a hint of
// three lines, and the cancel and finish buttons, on a glass plate.

#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QScrollArea;

namespace pemblo {

class GlassButton;
class LongPanelModel;

class ScrollControls : public QWidget {
    Q_OBJECT
public:
    ScrollControls(LongPanelModel& model, const std::function<void()>& stop, const std::function<void()>& copy,
                   const std::function<void()>& cancel, QWidget* parent = nullptr);

    GlassButton* copyButton() const { return copy_; }
    GlassButton* cancelButton() const { return cancel_; }
    GlassButton* finishButton() const { return finish_; }
    QLabel* pixelsLabel() const { return pixels_; }
    QLabel* hintLabel() const { return hint_; }
    QScrollArea* previewArea() const { return scroll_; }
    QLabel* previewImage() const { return image_; }
    QWidget* title() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void layoutPreview();

    LongPanelModel& model_;
    std::function<void()> cancelAction_;
    QWidget* title_ = nullptr;
    GlassButton* copy_ = nullptr;
    QWidget* previewFrame_ = nullptr;
    QWidget* spinner_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* pixels_ = nullptr;
    QLabel* hint_ = nullptr;
    GlassButton* cancel_ = nullptr;
    GlassButton* finish_ = nullptr;
    std::pair<qint64, int> shownPreview_{0, 0};
};

}  // namespace pemblo
