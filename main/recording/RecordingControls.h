#pragma once
// The floating panel's view during a recording: a red dot, "录制中", the elapsed time and the
// stop button; in a marked recording also the switch between drawing marks and working
// normally, the mark toolbar and a caption, on a glass plate of a fixed size.

#include <QWidget>

#include <functional>

class QLabel;

namespace pemblo {

class GlassButton;
class MarkDocument;
class MarkToolbar;
class RecordingPanelModel;

class RecordingControls : public QWidget {
    Q_OBJECT
public:
    RecordingControls(RecordingPanelModel& model, MarkDocument& marks, bool canMark,
                      const std::function<void()>& toggle, const std::function<void()>& stop,
                      QWidget* parent = nullptr);

    // The fixed size of the view.
    static QSize preferredSize(bool canMark) { return canMark ? QSize(575, 108) : QSize(285, 55); }

    QLabel* elapsedLabel() const { return elapsed_; }
    GlassButton* toggleButton() const { return toggle_; }
    GlassButton* stopButton() const { return stop_; }
    MarkToolbar* toolbar() const { return toolbar_; }
    QLabel* caption() const { return caption_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    RecordingPanelModel& model_;
    QLabel* elapsed_ = nullptr;
    GlassButton* toggle_ = nullptr;
    GlassButton* stop_ = nullptr;
    MarkToolbar* toolbar_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace pemblo
