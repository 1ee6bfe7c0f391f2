#pragma once
// The small animated picture low in the home window's sidebar: an animated WebP played with
// its own timing, its first frame shown whenever it is not playing. Decorative.

#include "main/home/AnimationFrames.h"
#include "main/home/AnimationPicture.h"

#include <QImage>
#include <QMovie>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pemblo {

class CornerIllustration : public QWidget {
    Q_OBJECT
public:
    // Plays one file; `playbackID` is the generation token of the running playback, so frames
    // of a stopped or replaced playback are never shown.
    class Player : public QObject {
    public:
        explicit Player(const QString& path, QObject* parent = nullptr);

        const QString& path() const { return path_; }
        const QImage& firstFrame() const { return firstFrame_; }
        const QImage& frame() const { return frame_; }
        const std::optional<QUuid>& playbackID() const { return playbackID_; }
        void setPlaying(bool playing);
        // Called with every frame shown, with the part of the picture (its pixels) that
        // differs from the frame before.
        std::function<void(const QRect&)> changed;

        // Where two pictures differ: the bounding box of the pixels that are not the same,
        // all of both when their sizes or formats differ.
        static QRect difference(const QImage& a, const QImage& b);

    private:
        void deliver(const QUuid& id, QMovie* movie);
        // Shows kept frame `number` (the frame count: the end of a round) and waits its delay.
        void showKept(int number);
        // `number` is the frame's in the file, when it comes from a playback.
        void show(const QImage& frame, int number = -1);

        QString path_;
        QImage firstFrame_;
        QImage frame_;
        int number_ = -1;  // of the frame shown, while it plays
        // What each frame changes of the one before it in the file, once seen (the frames are
        // kept while it plays, so each round shows the same ones).
        std::vector<std::optional<QRect>> steps_;
        std::optional<QUuid> playbackID_;
        // Frames kept by an earlier start, while they play, with their clock and round.
        std::shared_ptr<const AnimationFrames> kept_;
        QTimer keptClock_;
        int keptRound_ = 0;
        bool keepAsked_ = false;
    };

    explicit CornerIllustration(const QString& resource = QStringLiteral("little-prince-corner"),
                                QWidget* parent = nullptr);

    Player& player();
    // Starts or stops playback according to Reduce Motion (called when it changes).
    void motionSettingChanged();
    // Stops playback (while a capture runs) and starts it again.
    void setPaused(bool paused);
    // Whether it keeps its whole picture and puts its frames' changes straight onto its
    // window (see AnimationPicture).
    void setKeepsPicture(bool keeps);
    // Whether its frames went onto the window through shared memory the last time.
    bool sharesMemory() const { return picture_.sharesMemory(); }

protected:
    // Where a picture of `size` is drawn: scaled to fit, centred.
    QRectF box(const QSize& size) const;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintFrame(QPainter& painter) const;

    QString resource_;
    std::unique_ptr<Player> player_;
    bool paused_ = false;
    AnimationPicture picture_{*this};
};

}  // namespace pemblo
