/*
 * Builds screen-capture errors from a code: the code selects a text, which is looked up in the
 * string table as the error is made.
 */
#include "platform/capture/CaptureErrors.h"

#include "platform/core/StringTable.h"

namespace pemblo {

const QString& captureErrorDomain() {
    // Created on the first call and then shared, so callers may keep the reference while the
    // program runs.
    static const QString d = QStringLiteral("ScreenCapture");
    return d;
}

Error captureError(CaptureErrorCode code) {
    const char* text = "";
    switch (code) {
        case CaptureErrorCode::noDisplay: text = "无法连接到 X 显示服务器。"; break;
        case CaptureErrorCode::displayGone: text = "正在采集的显示器已断开。"; break;
        case CaptureErrorCode::connectionLost: text = "与 X 显示服务器的连接已中断。"; break;
        case CaptureErrorCode::audioUnavailable: text = "无法读取系统声音。"; break;
        case CaptureErrorCode::grabFailed: text = "无法读取屏幕画面。"; break;
        case CaptureErrorCode::invalidConfiguration: text = "屏幕采集的设置无效。"; break;
        case CaptureErrorCode::alreadyStarted: text = "屏幕采集已经开始。"; break;
        case CaptureErrorCode::notStarted: text = "屏幕采集尚未开始。"; break;
    }
    // The Chinese text itself is the lookup key, so rewording it above asks for a different entry.
    return Error(captureErrorDomain(), static_cast<int>(code), StringTable::lookup(QString::fromUtf8(text)));
}

}  // namespace pemblo
