#pragma once
// The home window's frame: 910 x 670 points over the deskInk background, and a content area
// for the home view. The 27 points of top padding stand in for a title bar drawn over the
// content: they are there only while no window manager decorates the window (its title bar
// then lies above the content). Closing it hides it and lets go of the home view and of the
// window's pixels, so an application at rest in the tray holds neither; the shell puts a new
// view in before it shows the window again.

#include <QWidget>

namespace pemblo {

class HomeWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{910, 670};
    static constexpr QSize minimumFrameSize{820, 600};
    static constexpr int topPadding = 27;

    explicit HomeWindow(QWidget* parent = nullptr);

    // Where the home view goes, below the top padding.
    QWidget* content() const { return content_; }
    // Puts the home view into the content area.
    void setView(QWidget* view);
    bool hasView() const { return view_ != nullptr; }

    // Places the window in the middle of its screen's available area.
    void center();

Q_SIGNALS:
    // The view and its caches have gone since the window closed; the heap hands its free pages
    // back just after, so what a receiver lets go of here goes back too.
    void released();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Padding only while the window manager draws no frame around the window.
    void followDecoration();

    void release();

    QWidget* content_;
    QWidget* view_ = nullptr;
};

}  // namespace pemblo
