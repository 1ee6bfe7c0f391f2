#pragma once
// What the home view shows of the application, and what its controls ask the application to
// do: a snapshot the shell publishes whenever one of its values changes, and plain callbacks.

#include "main/capture/CaptureMode.h"
#include "main/library/OutputItem.h"
#include "main/library/ScreenshotExportPreset.h"
#include "main/library/VideoQuality.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace pemblo {

struct StudioHomeState {
    bool busy = false;
    bool systemAudio = false;
    ScreenshotExportPreset screenshotExportPreset = ScreenshotExportPreset::original;
    VideoQuality videoQuality = VideoQuality::original;
    QString shortcutWarningText;
    QString imageSaveLocation;
    QString imageFolderNote;     // why the stored image folder is not used; empty when it is
    QString storageWarningText;  // why the recent works cannot be kept; empty when they can
    QList<OutputItem> outputs;   // newest first
    // Grows each time the home window is presented anew; the story then restarts.
    std::int64_t presentation = 0;
};

struct StudioHomeActions {
    std::function<void(CaptureMode)> begin;
    std::function<void()> openImage;
    std::function<void()> revealOutputs;
    std::function<void()> revealRecentOutput;
    // Opens a recent work with the desktop's application for it.
    std::function<void(QUrl)> openOutput;
    std::function<void(std::optional<QString>)> setImageFolder;
    std::function<void()> chooseImageFolder;
    std::function<void(bool)> setSystemAudio;
    std::function<void(ScreenshotExportPreset)> setScreenshotExportPreset;
    std::function<void(VideoQuality)> setVideoQuality;
};

}  // namespace pemblo
