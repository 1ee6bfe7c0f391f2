#pragma once
// A screen-capture service over synthetic screens for tests: the test sets the displays and
// the picture each one shows; stills crop that picture, and streams deliver it at the
// configured interval (complete when the picture changed since the last frame, else idle),
// with audio the test pushes and stop-with-error on request.

#include "platform/capture/ScreenCapture.h"

#include <QImage>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pemblo {

class FakeScreenCapture final : public ScreenCapture {
public:
    // One display, id 1, 1920x1080 points at scale 1, showing mid grey; applications: this
    // process.
    FakeScreenCapture();
    ~FakeScreenCapture() override;

    void setDisplays(std::vector<ShareableDisplay> displays);
    void setApplications(std::vector<RunningApplication> applications);
    // The picture of a display in pixels (points x scale); every call is new content.
    void setContent(std::uint32_t displayID, const QImage& pixels);
    QImage content(std::uint32_t displayID) const;
    // Errors the next calls return, until cleared with std::nullopt.
    void setShareableContentError(std::optional<Error> error);
    void setCaptureImageError(std::optional<Error> error);
    void setStartError(std::optional<Error> error);
    void setPermission(bool granted);

    // Every running stream stops and tells its delegate `error`.
    void stopStreamsWithError(const Error& error);
    // Delivers one audio buffer to every running stream that captures audio.
    void pushAudio(const std::shared_ptr<const AudioBuffer>& buffer, std::int64_t presentationNanos);
    int shareableContentCalls() const;

    Expected<ShareableContent> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) override;
    Expected<QImage> captureImage(const ContentFilter& filter, const StreamConfiguration& configuration) override;
    std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                             std::weak_ptr<StreamDelegate> delegate) override;
    bool preflightPermission() override;
    bool requestPermission() override;

    // The part of a display picture a configuration shows, at the configuration's size.
    struct Frame {
        QImage image;
        std::uint64_t version = 0;
    };
    std::optional<Frame> frame(const ContentFilter& filter, const StreamConfiguration& configuration) const;

private:
    class Stream;
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace pemblo
