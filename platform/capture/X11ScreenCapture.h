#pragma once
// The screen-capture service of an X11 session.

#include "platform/capture/ScreenCapture.h"

#include "platform/capture/DesktopMemory.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pemblo {

class X11ScreenCapture final : public ScreenCapture {
public:
    X11ScreenCapture();
    ~X11ScreenCapture() override;

    // Displays: the RandR monitors, numbered and scaled like Screens (whose shared instance
    // must already exist). Applications: this process and those owning a managed window.
    Expected<ShareableContent> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) override;
    Expected<QImage> captureImage(const ContentFilter& filter, const StreamConfiguration& configuration) override;
    Expected<QImage> captureImageForDisplay(const ContentFilter& filter,
                                            const StreamConfiguration& configuration) override;
    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;
    bool preflightPermission() override;
    void releaseIdleMemory() override;
    void drawDirectly(std::uint32_t window) override;
    // The first time a connection that follows the windows, the desktop background and every
    // monitor composed once; later the desktop background read again when it has aged. On a
    // thread of its own.
    void prepareAhead() override;
    bool requestPermission() override;

private:
    struct Session;
    Expected<std::unique_ptr<Session>> takeSession();
    void giveBack(std::unique_ptr<Session> session);
    Expected<QImage> capture(const ContentFilter& filter, const StreamConfiguration& configuration,
                             bool backgroundAsLastRead);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Session>> idle_;  // connections kept for the next still
    // The bare desktop as last seen, for compositing managers that paint it themselves.
    std::shared_ptr<DesktopMemory> memory_ = std::make_shared<DesktopMemory>();
    std::thread ahead_;
    std::atomic<bool> aheadDone_ = false;
    bool prepared_ = false;  // by the thread ahead_
};

}  // namespace pemblo
