#pragma once
// The screen-capture service: shareable content, content filters that leave out windows of
// chosen applications, stream configurations, still images and streams with screen and
// audio outputs.

#include "platform/capture/StreamSample.h"
#include "platform/core/Error.h"
#include "platform/core/Expected.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pemblo {

class SerialQueue;

struct ShareableDisplay {
    std::uint32_t displayID = 0;   // the same number as ScreenInfo::displayID
    QRectF frame;                  // desktop coordinates, points
    double pointPixelScale = 1.0;  // pixels per point
    int width = 0;                 // points
    int height = 0;
};

struct RunningApplication {
    pid_t processID = 0;
    QString applicationName;
};

struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<RunningApplication> applications;
};

// One display's content without the windows of the excluded applications.
class ContentFilter {
public:
    ContentFilter(ShareableDisplay display, std::vector<RunningApplication> excludingApplications,
                  std::vector<std::uint32_t> exceptingWindows = {})
        : display_(display), excluded_(std::move(excludingApplications)), excepting_(std::move(exceptingWindows)) {}

    const ShareableDisplay& display() const { return display_; }
    const std::vector<RunningApplication>& excludedApplications() const { return excluded_; }
    const std::vector<std::uint32_t>& exceptingWindows() const { return excepting_; }
    // Single precision, as the service reports it.
    float pointPixelScale() const { return static_cast<float>(display_.pointPixelScale); }

private:
    ShareableDisplay display_;
    std::vector<RunningApplication> excluded_;
    std::vector<std::uint32_t> excepting_;
};

// A rational time: value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;
    std::int64_t nanos() const { return timescale > 0 ? value * 1'000'000'000 / timescale : 0; }
    double seconds() const { return timescale > 0 ? static_cast<double>(value) / timescale : 0.0; }
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

// The four-character code of 32-bit BGRA.
constexpr std::uint32_t pixelFormatBGRA = 0x42475241;

class StreamConfiguration {
public:
    void setSourceRect(const QRectF& r) { sourceRect_ = r; }
    void setWidth(std::int64_t w) { width_ = w; }
    void setHeight(std::int64_t h) { height_ = h; }
    void setPixelFormat(std::uint32_t f) { pixelFormat_ = f; }
    void setColorSpaceName(const QString& n) { colorSpaceName_ = n; }
    void setShowsCursor(bool v) { showsCursor_ = v; }
    void setCapturesAudio(bool v) { capturesAudio_ = v; }
    void setExcludesCurrentProcessAudio(bool v) { excludesCurrentProcessAudio_ = v; }
    void setSampleRate(int v) { sampleRate_ = v; }
    void setChannelCount(int v) { channelCount_ = v; }
    void setQueueDepth(int v) { queueDepth_ = v; }
    void setMinimumFrameInterval(MediaTime t) { minimumFrameInterval_ = t; }

    // Source coordinates of the display, points; an empty rectangle means the whole display.
    const QRectF& sourceRect() const { return sourceRect_; }
    std::int64_t width() const { return width_; }  // output pixels
    std::int64_t height() const { return height_; }
    std::uint32_t pixelFormat() const { return pixelFormat_; }
    const QString& colorSpaceName() const { return colorSpaceName_; }
    bool showsCursor() const { return showsCursor_; }
    bool capturesAudio() const { return capturesAudio_; }
    bool excludesCurrentProcessAudio() const { return excludesCurrentProcessAudio_; }
    int sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }
    int queueDepth() const { return queueDepth_; }
    const MediaTime& minimumFrameInterval() const { return minimumFrameInterval_; }

private:
    QRectF sourceRect_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::uint32_t pixelFormat_ = pixelFormatBGRA;
    QString colorSpaceName_ = QStringLiteral("sRGB");
    bool showsCursor_ = true;
    bool capturesAudio_ = false;
    bool excludesCurrentProcessAudio_ = false;
    int sampleRate_ = 48000;
    int channelCount_ = 2;
    int queueDepth_ = 8;
    MediaTime minimumFrameInterval_{0, 1};
};

inline const QString& srgbColorSpaceName() {
    static const QString name = QStringLiteral("sRGB");
    return name;
}

class ScreenStream;

// Receives the samples of one output type on the queue given when it was added.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    virtual void stream(ScreenStream& stream, const StreamSample& sample, StreamOutputType type) = 0;
};

// Told when the stream stops because capture cannot go on (display gone, connection lost).
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void streamDidStopWithError(ScreenStream& stream, const Error& error) = 0;
    // System audio stopped or started coming while the stream runs: the sound server went
    // away or came back, or did not answer at the start (the stream then runs without sound).
    // Called on a thread of the stream.
    virtual void streamAudioAvailabilityDidChange(ScreenStream& stream, bool available) {
        (void)stream;
        (void)available;
    }
};

using Completion = std::function<void(std::optional<Error>)>;

// What a stream has done so far, stage by stage: for benchmarks and for finding where pictures
// go missing. Times are nanoseconds.
struct StreamStatistics {
    std::int64_t ticks = 0;         // frame intervals the stream took
    std::int64_t lateTicks = 0;     // ... taken more than half an interval after they were due
    std::int64_t missedTicks = 0;   // intervals that went by while the stream's thread did not run
    std::int64_t damageEvents = 0;  // changes the server reported inside the region
    std::int64_t grabsRequested = 0;
    std::int64_t grabsCompleted = 0;
    std::int64_t grabsDeferred = 0;      // a changed screen left for a later tick: grabs still out
    std::int64_t picturesDelivered = 0;  // new pictures handed to the screen output
    std::int64_t picturesDropped = 0;    // grabbed but dropped: the output held queue-depth pictures
    std::int64_t maxGrabNanos = 0;       // from the tick to the picture
    std::int64_t totalGrabNanos = 0;
    std::int64_t maxDeliveryNanos = 0;  // from the picture to the output's hands
    std::int64_t totalDeliveryNanos = 0;
    int peakGrabsInFlight = 0;
};

class ScreenStream {
public:
    virtual ~ScreenStream() = default;
    // The stream keeps the output alive until it is destroyed; samples of `type` are delivered
    // on `queue`, which must outlive the stream's capture.
    virtual Expected<void> addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                                           SerialQueue* queue) = 0;
    // Asynchronous; the completion runs on a thread of the service's own.
    virtual void startCapture(Completion completion) = 0;
    virtual void stopCapture(Completion completion) = 0;
    // Any thread.
    virtual StreamStatistics statistics() const { return {}; }
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // The service the application uses (the X11 one unless a test installed another).
    static ScreenCapture& shared();
    // Installs `service` as the shared one (tests); nullptr returns to the default.
    static void setShared(ScreenCapture* service);

    // Blocking; call off the main thread.
    virtual Expected<ShareableContent> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) = 0;
    // One image of the filter's display cropped to the configuration's source rectangle, at the
    // configuration's pixel size. Blocking; call off the main thread.
    virtual Expected<QImage> captureImage(const ContentFilter& filter, const StreamConfiguration& configuration) = 0;
    // The same picture to be shown for a moment (the selection overlay's frozen desktop): the
    // desktop background may be taken as last read, however long ago that was.
    virtual Expected<QImage> captureImageForDisplay(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration) {
        return captureImage(filter, configuration);
    }
    // The delegate is held weakly.
    virtual std::shared_ptr<ScreenStream> makeStream(const ContentFilter& filter,
                                                     const StreamConfiguration& configuration,
                                                     std::weak_ptr<StreamDelegate> delegate) = 0;

    // Screen Recording permission: granted in an X11 session; not when no X display opens.
    virtual bool preflightPermission() = 0;
    // Lets go of memory kept to make the next picture quicker (the capture is over for now).
    virtual void releaseIdleMemory() {}
    // `window`, a native window of ours that is not shown yet, goes straight onto the screen
    // instead of into a picture of its own that the service keeps up to date, as it does for
    // every other window: for a full-screen window shown only for a moment, making that
    // picture at every showing costs more than it could give. Nothing happens where the
    // service keeps no such pictures.
    virtual void drawDirectly(std::uint32_t window) { (void)window; }
    // Gets ready, off the calling thread, what the next still will need (the first time after
    // a start, all that a first still costs), so that it does not wait for it. Nothing happens
    // while an earlier call is still at it, nor where nothing is to be had.
    virtual void prepareAhead() {}
    virtual bool requestPermission() = 0;
};

}  // namespace pemblo
