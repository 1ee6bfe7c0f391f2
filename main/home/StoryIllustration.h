#pragma once
// The animated picture in the home window's header: twinkling sparkles behind a still plate,
// a rose that opens once and stays open, a looping scarf and a fox blinking at half speed, all
// cut from the sheets of the folder "rose-scarf-fox" and played at 32 frames a second on a
// clock that follows real time. Without its artwork the view stays empty.

#include "main/home/AnimationPicture.h"
#include "platform/core/Expected.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace pemblo {

class StoryIllustration : public QWidget {
    Q_OBJECT
public:
    static constexpr int framesPerSecond = 32;
    static constexpr int roseFrameCount = 69;
    // The plate's aspect ratio when the artwork is absent (128/27).
    static constexpr double fallbackAspectRatio = 128.0 / 27.0;

    struct Layout {
        struct Tile {
            QRectF bounds;  // on the plate, in plate pixels
            int columns = 0;
        };
        Tile rose;
        Tile scarf;
        int scarfFrameCount = 0;
        Tile fox;
        int foxFrameCount = 0;
        std::vector<std::vector<double>> sparkles;
    };
    struct Atlas {
        QRectF bounds;
        std::vector<QImage> frames;
    };
    struct Pulse {
        double zoom = 1;
        double opacity = 1;
    };
    struct Sparkle {
        QImage image;
        QPointF center;
        double major = 0, majorWidth = 0, minor = 0, minorWidth = 0;
        std::vector<Pulse> cycle;  // its pulse at each frame of the 256-frame cycle, once worked out
    };
    struct Artwork {
        QImage plate;
        Atlas rose, scarf, fox;
        std::vector<Sparkle> stars;
        // Which cells of clearCell × clearCell plate pixels are wholly transparent, row by row:
        // where a part lies over such cells alone, the plate adds nothing to it.
        static constexpr int clearCell = 8;
        std::vector<bool> clearCells;
        int clearColumns = 0;
    };

    // The layout file; a bad tile fails with "Invalid story tile layout", any other bad form
    // with the reader's own message.
    static Expected<Layout> decodeLayout(const QByteArray& json);
    // `count` frames cut from a sheet in a grid of `columns`; nothing when count < 1 or a
    // cell lies wholly outside the sheet.
    static std::optional<Atlas> cutAtlas(const QImage& sheet, const QRectF& bounds, int columns, int count);
    // The whole artwork from a folder laid out as "rose-scarf-fox"; nothing when any part is
    // missing or wrong (faulty sparkle rows are only left out).
    static std::optional<Artwork> loadArtwork(const QString& folder);
    // The built-in artwork, loaded on first use and kept while an illustration holds it (the
    // home view goes when its window is closed); null when it cannot be loaded.
    static std::shared_ptr<const Artwork> artwork();
    // Starts loading the built-in artwork on a worker thread, kept for the next artwork()
    // call: a home window about to be shown does not wait for the decoding.
    static void readAhead();
    // Plate width / height, or 128/27 without artwork; read from the plate's header alone.
    static double aspectRatio();
    // Whether this illustration has its artwork to draw (loaded here if not yet).
    bool hasArtwork();

    // Which rose, scarf and fox frame the counter shows.
    static int roseFrame(std::int64_t frame);
    static int scarfFrame(std::int64_t frame, int count) { return static_cast<int>(frame % count); }
    static int foxFrame(std::int64_t frame, int count) { return static_cast<int>((frame / 2) % count); }
    // A sparkle's zoom and opacity at the counter (worked out; `cycle` holds the same).
    static Pulse pulse(const Sparkle& sparkle, std::int64_t frame);
    // Where each picture of one frame is drawn in a box, in the order they are drawn: worked
    // out once for all the parts of the frame that are drawn.
    struct Scene {
        struct Item {
            const QImage* image = nullptr;
            QRectF target;
            QRect bounds;  // the pixels it reaches
            double opacity = 1;
            bool passing = false;  // a picture shown for a moment on its way (the rose opening)
        };
        QRectF box;
        std::vector<Item> stars;
        Item plate, rose, scarf, fox;
    };
    static Scene scene(const QRectF& box, const Artwork& artwork, std::int64_t frame);
    // The pictures of the artwork as a painter on a device of whole pixel ratio draws them: each
    // scaled once, smoothly, to the size and the place within a device pixel where a frame
    // draws it, so that the frames blend it unscaled. A picture drawn at its own size on whole
    // device pixels is drawn as it is. Kept for one box and pixel ratio; the rose's opening
    // frames, each shown for a moment, are kept one at a time.
    class Placements {
    public:
        // The whole number of device pixels a point of the painter spans, when it maps the
        // view's points onto whole device pixels (no rotation, no fractional shift); else none.
        static std::optional<int> wholeRatio(const QPainter& painter);
        // Draws `item` of a scene in `box` at the painter's opacity, the painter spanning
        // `ratio` (its wholeRatio) device pixels a point.
        void draw(QPainter& painter, int ratio, const QRectF& box, const Scene::Item& item);
        void clear();
        // The bytes held.
        std::size_t size() const { return bytes_; }

    private:
        using Key = std::tuple<const QImage*, double, double, double, double>;
        struct Placed {
            QImage image;
            bool passing = false;
        };
        std::map<Key, Placed> kept_;
        std::size_t bytes_ = 0;
        int ratio_ = 0;
        QRectF box_;
    };
    // Paints the artwork at the counter into `box` (the plate stretched over it); with an
    // `area`, only there (the painter is clipped to it already). With `placed`, its copies are
    // kept from paint to paint.
    static void paint(QPainter& painter, const QRectF& box, const Artwork& artwork, std::int64_t frame,
                      const QRegion& area = QRegion(), Placements* placed = nullptr);
    // The same pixels of one part of a frame, the painter clipped to `part` already.
    static void paintPart(QPainter& painter, const Scene& scene, const Artwork& artwork, const QRect& part,
                          Placements& placed);
    // Where the picture in `box` differs between two counters: the sprites whose frame
    // changed and the sparkles that moved or faded, each where it was and where it is.
    static QRegion changedArea(const QRectF& box, const Artwork& artwork, std::int64_t from, std::int64_t to);
    // The same as rectangles that do not overlap, inside the box.
    static std::vector<QRect> changedParts(const QRectF& box, const Artwork& artwork, std::int64_t from,
                                           std::int64_t to);
    // The same between two scenes in one box.
    static std::vector<QRect> changedParts(const Scene& from, const Scene& to);

    explicit StoryIllustration(QWidget* parent = nullptr);

    std::int64_t frame() const { return frame_; }
    // Whether the frame clock runs (shown, motion allowed and not paused).
    bool playing() const { return clock_.isActive() || running_; }
    // Starts or stops the clock according to Reduce Motion (called when it changes).
    void motionSettingChanged();
    // Holds the story at its frame (while a capture runs) and lets it go on from there.
    void setPaused(bool paused);
    // Whether the story keeps its whole picture, what lies beneath included, and puts each
    // frame's changes straight onto its window instead of having the window repaint them
    // (AnimationPicture); for a place where what lies beneath stands still.
    void setKeepsPicture(bool keeps);
    // The picture it shows now, what lies beneath included (null unless it keeps one).
    const QImage& picture() const { return picture_.picture(); }
    // Whether its frames went onto the window through shared memory the last time.
    bool sharesMemory() const { return picture_.sharesMemory(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Brings the picture to the current frame; returns what changed in it.
    std::vector<QRect> refreshPicture();

    void startClock();
    void stopClock();
    void tick();

    std::int64_t frame_ = 0;
    std::int64_t base_ = 0;
    QElapsedTimer start_;
    QTimer clock_;
    bool running_ = false;
    bool paused_ = false;
    std::shared_ptr<const Artwork> art_;
    AnimationPicture picture_{*this};
    std::int64_t pictureFrame_ = -1;
    Scene pictureScene_;  // of pictureFrame_
    Placements placed_;
};

}  // namespace pemblo
