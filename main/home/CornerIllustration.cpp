#include "main/home/CornerIllustration.h"

#include "main/home/HomeArtwork.h"
#include "platform/core/Accessibility.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

namespace pemblo {

CornerIllustration::Player::Player(const QString& path, QObject* parent) : QObject(parent) {
    if (QFileInfo(path).isFile()) {
        path_ = path;
        firstFrame_ = QImageReader(path).read();
    }
    frame_ = firstFrame_;
}

void CornerIllustration::Player::setPlaying(bool playing) {
    if (!playing) {
        playbackID_.reset();
        frame_ = firstFrame_;
        if (changed) changed();
        return;
    }
    if (playbackID_ || path_.isEmpty()) return;
    const QUuid id = QUuid::createUuid();
    playbackID_ = id;
    // The movie belongs to its playback and ends itself at the first frame it finds stale.
    auto* movie = new QMovie(path_, QByteArray(), this);
    movie->setCacheMode(QMovie::CacheNone);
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
    frame_ = movie->currentImage();
    if (changed) changed();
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
        player_->changed = [this] { update(); };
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

void CornerIllustration::paintEvent(QPaintEvent*) {
    const QImage& image = player().frame();
    if (image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = QSizeF(image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF box(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(box, image);
}

}  // namespace pemblo
