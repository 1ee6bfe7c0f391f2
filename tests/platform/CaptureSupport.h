#pragma once
// Helpers of the capture tests: windows of "another application" (a connection of their own,
// no _NET_WM_PID of this process), plain root grabs to compare with, and a stream output that
// collects what it receives.

#include "platform/capture/ScreenCapture.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pemblo::test {

// A solid override-redirect window on a connection of its own.
class ForeignWindow {
public:
    ForeignWindow(const QRect& rootRect, QColor color);
    ~ForeignWindow();
    void setColor(QColor color);
    void raise();
    xcb_window_t id() const { return window_; }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
};

// A patterned root background for the life of the object; with `publish`, also announced
// through _XROOTPMAP_ID as wallpaper setters do. Restores a black root afterwards.
class RootBackground {
public:
    explicit RootBackground(bool publish);
    ~RootBackground();

private:
    xcb_connection_t* c_ = nullptr;
    xcb_pixmap_t pixmap_ = 0;
};

// The root window's pixels through a plain GetImage, opaque.
QImage rootGrab(const QRect& rootRect);
// Empty when the images are equal, else where and how they first differ.
std::string firstDifference(const QImage& a, const QImage& b);
// Pixels of `image` equal to `color`.
int countColor(const QImage& image, QColor color);
// Moves the pointer (root pixels).
void warpPointer(QPoint rootPoint);
// Waits until the X server has handled everything sent so far and Qt drew its windows.
void settle(int millis = 150);

// Collects samples; `onSample` runs on the output's queue for each.
class CollectingOutput : public StreamOutput, public StreamDelegate {
public:
    void stream(ScreenStream& stream, const StreamSample& sample, StreamOutputType type) override;
    void streamDidStopWithError(ScreenStream& stream, const Error& error) override;

    std::vector<StreamSample> screenSamples() const;
    std::vector<StreamSample> audioSamples() const;
    std::optional<Error> stopError() const;
    // Waits until `predicate` holds (checked on every sample and error) or the time runs out.
    bool waitFor(const std::function<bool()>& predicate, int millis);
    std::function<void(const StreamSample&)> onSample;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StreamSample> screen_, audio_;
    std::optional<Error> error_;
};

// Starts or stops a stream and waits for its completion.
std::optional<Error> startAndWait(ScreenStream& stream);
std::optional<Error> stopAndWait(ScreenStream& stream);

}  // namespace pemblo::test
