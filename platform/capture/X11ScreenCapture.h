#pragma once
// The screen-capture service of an X11 session.

#include "platform/capture/ScreenCapture.h"

#include "platform/capture/DesktopMemory.h"

#include <memory>
#include <mutex>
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
    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;
    bool preflightPermission() override;
    void releaseIdleMemory() override;
    void drawDirectly(std::uint32_t window) override;
    bool requestPermission() override;

private:
    struct Session;
    Expected<std::unique_ptr<Session>> takeSession();
    void giveBack(std::unique_ptr<Session> session);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Session>> idle_;  // connections kept for the next still
    // The bare desktop as last seen, for compositing managers that paint it themselves.
    std::shared_ptr<DesktopMemory> memory_ = std::make_shared<DesktopMemory>();
};

}  // namespace pemblo
