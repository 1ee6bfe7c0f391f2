#pragma once
// The tray menu's items, built from a snapshot of the application's state.

#include "main/library/OutputItem.h"
#include "main/library/ScreenshotExportPreset.h"
#include "main/library/VideoQuality.h"

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QObject;

namespace pemblo {

struct StatusMenuState {
    bool busy = false;
    bool canStop = false;  // a selection is open or a stream capture runs
    bool systemAudio = false;
    ScreenshotExportPreset screenshotExportPreset = ScreenshotExportPreset::original;
    VideoQuality videoQuality = VideoQuality::original;
    QList<OutputItem> outputs;  // newest first
};

// What the items do; the senders carry the mode position (capture), the preset's raw value
// (the two quality submenus) or the file URL (recent works) as their data.
struct StatusMenuActions {
    std::function<void(QAction*)> capture;
    std::function<void()> stop;
    std::function<void()> toggleAudio;
    std::function<void(QAction*)> screenshotQuality;
    std::function<void(QAction*)> quality;
    std::function<void(QAction*)> openOutput;
    std::function<void()> revealOutputs;
    std::function<void()> showHome;
    std::function<QAction*(QObject* parent)> quitItem;
};

class StatusMenu {
public:
    // Recent works shown at most.
    static constexpr int recentLimit = 8;

    // Throws the menu's items (and submenus) away and adds them again for this state.
    static void rebuild(QMenu& menu, const StatusMenuState& state, const StatusMenuActions& actions);

    // A title shown as it stands: '&' is not taken as a mnemonic marker.
    static QString escapedTitle(const QString& title);
};

}  // namespace pemblo
