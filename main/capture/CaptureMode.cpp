/*
 * Gives each capture mode its texts, symbol name and hot key label. Titles and descriptions go
 * through the localisation lookup, symbol names do not.
 */
#include "main/capture/CaptureMode.h"

#include "main/common/Localization.h"

namespace pemblo {

QString CaptureMode::title() const {
    switch (value_) {
        case screenshot: return L("区域截图");
        case scrolling: return L("滚动长截图");
        case recording: return L("区域录屏");
        case markedRecording: return L("标记录屏");
    }
    // Reached only by a value outside the enum; leaving out a default case lets the compiler warn
    // when a new mode is not handled.
    return {};
}

QString CaptureMode::description() const {
    switch (value_) {
        case screenshot: return L("框选屏幕，标记后复制或保存");
        case scrolling: return L("边滚动边拼接，可回到上次位置续截");
        case recording: return L("录制选区，可选收录系统声音");
        case markedRecording: return L("在屏幕上画线、加箭头或写文字");
    }
    return {};
}

QString CaptureMode::icon() const {
    switch (value_) {
        case screenshot: return QStringLiteral("viewfinder");
        case scrolling: return QStringLiteral("rectangle.portrait.on.rectangle.portrait");
        case recording: return QStringLiteral("video");
        case markedRecording: return QStringLiteral("pencil.and.outline");
    }
    return {};
}

// The number comes from the order of allCases(), so reordering that array changes the labels:
// recording is at index 2 and gets "⌃⌥3".
QString CaptureMode::shortcut() const {
    const auto all = allCases();
    int position = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == *this) position = static_cast<int>(i) + 1;
    return QString::fromUtf8("⌃⌥") + QString::number(position);
}

}  // namespace pemblo
