#pragma once
// The home window's content: a dark sidebar with the brand, the corner illustration and the
// open buttons, and a scrolling main column with the capture-mode cards, the capture settings,
// the image folder, the shortcut warning and the recent works. It renders the shell's published
// state and calls its actions; it keeps nothing of its own.

#include "main/home/StudioHomeModel.h"

#include <QDateTime>
#include <QLocale>

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pemblo {

class GlassButton;
class QualityControlBase;
class CornerIllustration;
class StoryIllustration;
class SwitchToggle;

class StudioHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 196;
    static constexpr int recentLimit = 12;
    static constexpr int folderMenuMaxWidth = 235;
    // Between the title and the subtitle, unless the subtitle must clear the artwork.
    static constexpr int headerSpacing = 19;

    StudioHome(StudioHomeState state, StudioHomeActions actions, QWidget* parent = nullptr);

    // Shows a new snapshot of the application's state; only what changed is redone.
    void setState(const StudioHomeState& state);
    const StudioHomeState& state() const { return state_; }

    // The story illustration's width for a header of width w.
    static double illustrationWidth(double headerWidth);
    // A recent work's date as the row shows it; empty for a date that is not known.
    static QString recentDate(const QDateTime& date, const QLocale& locale = QLocale());

    // Parts the tests look at.
    const std::vector<GlassButton*>& cards() const { return cards_; }
    StoryIllustration* story() const { return story_; }
    QLabel* subtitle() const { return subtitle_; }
    CornerIllustration* corner() const { return corner_; }
    QWidget* recentList() const { return recentList_; }
    QToolButton* folderMenu() const { return folderMenu_; }
    QLabel* warning() const { return warning_; }
    QLabel* folderNote() const { return folderNote_; }
    SwitchToggle* audioSwitch() const { return audio_; }
    QWidget* screenshotQuality() const { return screenshotQuality_; }
    QWidget* recordingQuality() const { return recordingQuality_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeSidebar();
    QWidget* makeMainColumn();
    QWidget* makeHeader();
    QWidget* makeCards();
    QWidget* makeSettings();
    QWidget* makeFolderRow();
    QWidget* makeRecentHeader();
    void placeStory();
    void renewStory();
    void refreshBusy();
    void refreshRecent();
    void refreshWarning();
    void refreshFolder();

    StudioHomeState state_;
    StudioHomeActions actions_;
    std::vector<GlassButton*> cards_;
    QWidget* column_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    StoryIllustration* story_ = nullptr;
    CornerIllustration* corner_ = nullptr;
    QWidget* recentList_ = nullptr;
    QVBoxLayout* recentLayout_ = nullptr;
    QToolButton* folderMenu_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* folderNote_ = nullptr;
    SwitchToggle* audio_ = nullptr;
    QWidget* screenshotQuality_ = nullptr;
    QWidget* recordingQuality_ = nullptr;
};

}  // namespace pemblo
