/*
 * Plays an animated picture in a widget and repaints only what a new frame changed. The player
 * takes its frames either from a QMovie, through deliver, or from a decoded set kept earlier,
 * through showKept and its timer; both end in show, which works out the changed rectangle and
 * reports it to the widget. The widget scales that rectangle to its own coordinates and either
 * draws it through its kept picture or asks for an ordinary update. Showing, hiding, pausing and
 * Reduce Motion all come down to setPlaying.
 */
#include "main/home/CornerIllustration.h"

#include "main/home/AnimationFrames.h"
#include "main/home/HomeArtwork.h"
#include "platform/core/Accessibility.h"

#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstring>

namespace pemblo {

CornerIllustration::Player::Player(const QString& path, QObject* parent) : QObject(parent) {
    keptClock_.setSingleShot(true);
    connect(&keptClock_, &QTimer::timeout, this, [this] {
        if (kept_) showKept(number_ + 1);
    });
    // Without a file the path stays empty and the frame null: setPlaying(true) then does nothing
    // and the widget paints nothing.
    if (QFileInfo(path).isFile()) {
        path_ = path;
        firstFrame_ = HomeArtwork::read(path);
    }
    frame_ = firstFrame_;
}

void CornerIllustration::Player::setPlaying(bool playing) {
    if (!playing) {
        // With the token gone, a movie still running is refused at its next frame, while the kept
        // frames' timer has to be stopped here. The first frame is shown without a number, so the
        // next playback's frame 0 is compared afresh.
        playbackID_.reset();
        keptClock_.stop();
        kept_.reset();
        show(firstFrame_);
        return;
    }
    // A playback that has run out of rounds still holds its token, so another start does nothing
    // until it has been stopped.
    if (playbackID_ || path_.isEmpty()) return;
    const QUuid id = QUuid::createUuid();
    playbackID_ = id;
    // Frames a playback of an earlier start decoded and kept are shown as the movie would
    // show its own from its second round on.
    kept_ = AnimationFrames::kept(path_);
    if (kept_) {
        if (steps_.size() != kept_->frames.size()) steps_.assign(kept_->frames.size(), std::nullopt);
        keptRound_ = 0;
        showKept(0);
        return;
    }
    // The movie belongs to its playback and ends itself at the first frame it finds stale.
    // Its frames are decoded in the first round and kept while it plays (about 2 MB at this
    // size), so the rounds after it only show them.
    auto* movie = new QMovie(path_, QByteArray(), this);
    movie->setCacheMode(QMovie::CacheAll);
    if (movie->isValid() && static_cast<int>(steps_.size()) != movie->frameCount())
        steps_.assign(static_cast<std::size_t>(std::max(0, movie->frameCount())), std::nullopt);
    if (!movie->isValid()) {
        delete movie;
        playbackID_.reset();
        return;
    }
    QPointer<QMovie> guard(movie);
    connect(movie, &QMovie::frameChanged, this, [this, id, guard](int) {
        if (guard) deliver(id, guard);
    });
    connect(movie, &QMovie::finished, movie, &QObject::deleteLater);
    // start() can deliver the first frame before it returns, so the token and the connections must
    // be in place by now. If the movie does not run, the token is cleared and a later call can try
    // again.
    movie->start();
    if (movie->state() == QMovie::NotRunning) {
        movie->deleteLater();
        playbackID_.reset();
    }
}

void CornerIllustration::Player::deliver(const QUuid& id, QMovie* movie) {
    if (playbackID_ != id) {
        movie->stop();
        movie->deleteLater();
        return;
    }
    show(movie->currentImage(), movie->currentFrameNumber());
    // Once the first round has been shown, the frames are decoded again aside and kept for
    // the next start.
    if (movie->currentFrameNumber() == movie->frameCount() - 1 && !keepAsked_) {
        keepAsked_ = true;
        AnimationFrames::keepLater(path_);
    }
}

void CornerIllustration::Player::showKept(int number) {
    const auto count = static_cast<int>(kept_->frames.size());
    if (number == count) {
        // The end of a round: as a movie, another one while its loop count allows.
        const int loops = kept_->loopCount;
        // The loop count is the number of repeats after the first round, -1 meaning endless: 0
        // stops here at once, 2 gives three rounds. The timer is then not restarted and the last
        // frame stays.
        if (loops != -1 && keptRound_ >= loops) return;
        ++keptRound_;
        number = 0;
    }
    show(kept_->frames[static_cast<std::size_t>(number)], number);
    keptClock_.start(std::max(0, kept_->delays[static_cast<std::size_t>(number)]));
}

void CornerIllustration::Player::show(const QImage& frame, int number) {
    // Only a step from the frame before it in the file is known again.
    const int count = static_cast<int>(steps_.size());
    // Going from the last frame to frame 0 counts as a step too: with 10 frames, number_ 9 gives
    // (9 + 1) % 10 = 0. At rest number_ is -1, so nothing is stored for the jump into a playback.
    const bool step = number >= 0 && number < count && number_ >= 0 && (number_ + 1) % count == number;
    QRect area;
    if (step && steps_[static_cast<std::size_t>(number)]) {
        area = *steps_[static_cast<std::size_t>(number)];
    } else {
        area = difference(frame_, frame);
        if (step) steps_[static_cast<std::size_t>(number)] = area;
    }
    // Both are set before the callback, which reads the new frame through frame(). Identical
    // frames give an empty area and no call.
    frame_ = frame;
    number_ = number;
    if (changed && !area.isEmpty()) changed(area);
}

QRect CornerIllustration::Player::difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() || a.depth() != 32) return a.rect() | b.rect();
    const auto rowDiffers = [&](int y) {
        return std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 4) != 0;
    };
    int top = 0, bottom = a.height() - 1;
    while (top <= bottom && !rowDiffers(top)) ++top;
    if (top > bottom) return {};
    while (!rowDiffers(bottom)) --bottom;
    // Each row is searched only outside the columns already found. Differences at (3, 5) and (9,
    // 7) give rows 5 to 7, then left and right 3 from row 5 and right 9 from row 7: a rectangle 7
    // wide and 3 high.
    int left = a.width(), right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < left; ++x)
            if (pa[x] != pb[x]) left = x;
        for (int x = a.width() - 1; x > right; --x)
            if (pa[x] != pb[x]) right = x;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

CornerIllustration::CornerIllustration(const QString& resource, QWidget* parent)
    : QWidget(parent), resource_(resource) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

CornerIllustration::Player& CornerIllustration::player() {
    if (!player_) {
        player_ = std::make_unique<Player>(HomeArtwork::path(resource_ + QStringLiteral(".webp")));
        player_->changed = [this](const QRect& area) {
            // Only the part that moved is painted again (a pixel more for the smoothing).
            const QImage& frame = player_->frame();
            // The area is in frame pixels: with a 200-pixel-wide frame in a box 100 wide at left
            // 0, columns 10 to 29 become 5 to 15, widened to 4 to 16.
            const QRectF to = box(frame.size());
            const double sx = to.width() / std::max(1, frame.width());
            const double sy = to.height() / std::max(1, frame.height());
            const QRect changed =
                QRectF(to.left() + area.left() * sx, to.top() + area.top() * sy, area.width() * sx, area.height() * sy)
                    .toAlignedRect()
                    .adjusted(-1, -1, 1, 1);
            if (picture_.active())
                picture_.show(picture_.refresh({changed}, [this](QPainter& p, const QRect&) { paintFrame(p); }));
            else
                update(changed);
        };
    }
    return *player_;
}

void CornerIllustration::motionSettingChanged() {
    if (isVisible()) player().setPlaying(!Accessibility::reduceMotion() && !paused_);
}

void CornerIllustration::setPaused(bool paused) {
    paused_ = paused;
    motionSettingChanged();
}

void CornerIllustration::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    player().setPlaying(!Accessibility::reduceMotion() && !paused_);
}

void CornerIllustration::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    player().setPlaying(false);
}

QRectF CornerIllustration::box(const QSize& image) const {
    const QSizeF size = QSizeF(image).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void CornerIllustration::setKeepsPicture(bool keeps) { picture_.setActive(keeps); }

void CornerIllustration::paintFrame(QPainter& p) const {
    const QImage& image = player_ ? player_->frame() : QImage();
    if (image.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box(image.size()), image);
}

void CornerIllustration::paintEvent(QPaintEvent* event) {
    player();
    // This return comes before painted(), so the pass that captures what lies beneath is not
    // itself taken for a sign that it changed.
    if (picture_.takingBeneath()) return;
    picture_.painted(event->region());
    QPainter p(this);
    paintFrame(p);
}

}  // namespace pemblo
