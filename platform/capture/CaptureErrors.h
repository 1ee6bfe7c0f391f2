#pragma once
// Errors of the screen-capture service.

#include "platform/core/Error.h"

#include <QString>

namespace pemblo {

enum class CaptureErrorCode : int {
    noDisplay = 1,         // no X server could be reached
    displayGone = 2,       // the captured display is no longer connected
    connectionLost = 3,    // the connection to the X server broke
    audioUnavailable = 4,  // no sound server, or its monitor source cannot be read
    grabFailed = 5,        // the server refused to hand out the pixels
    invalidConfiguration = 6,
    alreadyStarted = 7,
    notStarted = 8,
};

// "ScreenCapture"
const QString& captureErrorDomain();
Error captureError(CaptureErrorCode code);

}  // namespace pemblo
