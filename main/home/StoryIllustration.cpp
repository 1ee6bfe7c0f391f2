#include "main/home/StoryIllustration.h"

#include "main/home/HomeArtwork.h"
#include "platform/core/Accessibility.h"

#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cmath>
#include <mutex>
#include <numbers>

namespace pemblo {

namespace {

constexpr std::int64_t tickMicroseconds = 31'250;

Error layoutError(const QString& text) { return Error(QStringLiteral("StoryIllustration"), 1, text); }

std::optional<StoryIllustration::Layout::Tile> decodeTile(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !pair[0].isArray() || !pair[1].isDouble()) return std::nullopt;
    const QJsonArray r = pair[0].toArray();
    const double columns = pair[1].toDouble();
    if (r.size() != 4 || columns != std::floor(columns) || columns <= 0 || columns > 1e6) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!r[i].isDouble()) return std::nullopt;
        v[i] = r[i].toDouble();
    }
    if (!(v[0] < v[2]) || !(v[1] < v[3])) return std::nullopt;
    return StoryIllustration::Layout::Tile{QRectF(v[0], v[1], v[2] - v[0], v[3] - v[1]), static_cast<int>(columns)};
}

std::optional<int> decodeInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || std::abs(d) > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

// The first image of a file, decoded at once.
QImage readImage(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

double cosSquared(double x) {
    const double c = std::cos(std::min(x, 1.0) * std::numbers::pi / 2);
    return c * c;
}

}  // namespace

Expected<StoryIllustration::Layout> StoryIllustration::decodeLayout(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) return layoutError(parseError.errorString());
    if (!doc.isObject()) return layoutError(QStringLiteral("The story layout is not an object"));
    const QJsonObject o = doc.object();
    for (const char* key : {"rose", "scarf", "scarfFrameCount", "fox", "foxFrameCount", "sparkles"})
        if (!o.contains(QLatin1String(key)))
            return layoutError(QStringLiteral("The story layout has no \"%1\"").arg(QLatin1String(key)));
    Layout layout;
    const auto rose = decodeTile(o[QStringLiteral("rose")]);
    const auto scarf = decodeTile(o[QStringLiteral("scarf")]);
    const auto fox = decodeTile(o[QStringLiteral("fox")]);
    if (!rose || !scarf || !fox) return layoutError(QStringLiteral("Invalid story tile layout"));
    const auto scarfCount = decodeInteger(o[QStringLiteral("scarfFrameCount")]);
    const auto foxCount = decodeInteger(o[QStringLiteral("foxFrameCount")]);
    if (!scarfCount || !foxCount) return layoutError(QStringLiteral("A story frame count is not an integer"));
    if (!o[QStringLiteral("sparkles")].isArray())
        return layoutError(QStringLiteral("The story sparkles are not a list"));
    for (const QJsonValue row : o[QStringLiteral("sparkles")].toArray()) {
        if (!row.isArray()) return layoutError(QStringLiteral("A story sparkle is not a list"));
        std::vector<double> numbers;
        for (const QJsonValue n : row.toArray()) {
            if (!n.isDouble()) return layoutError(QStringLiteral("A story sparkle holds a value that is not a number"));
            numbers.push_back(n.toDouble());
        }
        layout.sparkles.push_back(std::move(numbers));
    }
    layout.rose = *rose;
    layout.scarf = *scarf;
    layout.fox = *fox;
    layout.scarfFrameCount = *scarfCount;
    layout.foxFrameCount = *foxCount;
    return layout;
}

std::optional<StoryIllustration::Atlas> StoryIllustration::cutAtlas(const QImage& sheet, const QRectF& bounds,
                                                                    int columns, int count) {
    if (count < 1 || columns < 1 || sheet.isNull()) return std::nullopt;
    const int w = static_cast<int>(bounds.width());
    const int h = static_cast<int>(bounds.height());
    if (w < 1 || h < 1) return std::nullopt;
    Atlas atlas{bounds, {}};
    atlas.frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QRect cell(w * (i % columns), h * (i / columns), w, h);
        const QRect inside = cell.intersected(sheet.rect());
        if (inside.isEmpty()) return std::nullopt;
        atlas.frames.push_back(sheet.copy(inside));
    }
    return atlas;
}

std::optional<StoryIllustration::Artwork> StoryIllustration::loadArtwork(const QString& folder) {
    QFile file(folder + QStringLiteral("/layout.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto layout = decodeLayout(file.readAll());
    if (!layout) return std::nullopt;
    Artwork art;
    art.plate = readImage(folder + QStringLiteral("/plate.png"));
    const QImage stars = readImage(folder + QStringLiteral("/stars.png"));
    const QImage roseSheet = readImage(folder + QStringLiteral("/rose.webp"));
    if (art.plate.isNull() || stars.isNull() || roseSheet.isNull()) return std::nullopt;
    auto rose = cutAtlas(roseSheet, layout->rose.bounds, layout->rose.columns, roseFrameCount);
    if (!rose || rose->frames.size() != roseFrameCount) return std::nullopt;
    auto scarf = cutAtlas(readImage(folder + QStringLiteral("/scarf.webp")), layout->scarf.bounds,
                          layout->scarf.columns, layout->scarfFrameCount);
    auto fox = cutAtlas(readImage(folder + QStringLiteral("/foxeye.webp")), layout->fox.bounds, layout->fox.columns,
                        layout->foxFrameCount);
    if (!scarf || !fox) return std::nullopt;
    art.rose = std::move(*rose);
    art.scarf = std::move(*scarf);
    art.fox = std::move(*fox);
    for (const std::vector<double>& row : layout->sparkles) {
        if (row.size() != 10) continue;
        const QRectF source(row[0], row[1], row[2], row[3]);
        if (!source.isValid() || !std::isfinite(row[0] + row[1] + row[2] + row[3])) continue;
        const QRect cut = source.toAlignedRect().intersected(stars.rect());
        if (cut.isEmpty()) continue;
        art.stars.push_back(Sparkle{stars.copy(cut), QPointF(row[4], row[5]), row[6], row[7], row[8], row[9]});
    }
    return art;
}

std::shared_ptr<const StoryIllustration::Artwork> StoryIllustration::artwork() {
    static std::mutex lock;
    static std::weak_ptr<const Artwork> kept;
    static bool unavailable = false;
    const std::lock_guard guard(lock);
    if (auto art = kept.lock()) return art;
    if (unavailable) return nullptr;
    auto loaded = loadArtwork(HomeArtwork::path(QStringLiteral("rose-scarf-fox")));
    if (!loaded) {
        unavailable = true;
        return nullptr;
    }
    auto art = std::make_shared<const Artwork>(std::move(*loaded));
    kept = art;
    return art;
}

double StoryIllustration::aspectRatio() {
    static const double ratio = [] {
        const QSize plate = QImageReader(HomeArtwork::path(QStringLiteral("rose-scarf-fox/plate.png"))).size();
        return plate.width() > 0 && plate.height() > 0 ? static_cast<double>(plate.width()) / plate.height()
                                                       : fallbackAspectRatio;
    }();
    return ratio;
}

int StoryIllustration::roseFrame(std::int64_t n) {
    if (n < 24) return 0;
    return static_cast<int>(20 + std::min<std::int64_t>(48, ((n / 2) - 12) * 48 / 88));
}

StoryIllustration::Pulse StoryIllustration::pulse(const Sparkle& s, std::int64_t n) {
    const double t = static_cast<double>(((n % 256) + 256) % 256) / 256.0;
    const double dMajor = std::abs(std::fmod(t - s.major + 1.5, 1.0) - 0.5);
    const double dMinor = std::abs(std::fmod(t - s.minor + 1.5, 1.0) - 0.5);
    const double kMajor = cosSquared(dMajor / s.majorWidth);
    const double kMinor = cosSquared(dMinor / (1.5 * s.minorWidth));
    return {0.96 + 0.22 * kMajor + 0.04 * kMinor, std::min(0.34 + 0.66 * kMajor + 0.14 * kMinor, 1.0)};
}

void StoryIllustration::paint(QPainter& p, const QRectF& box, const Artwork& art, std::int64_t n) {
    if (art.plate.width() <= 0) return;
    const double s = box.width() / art.plate.width();
    auto onView = [&](const QRectF& r) {
        return QRectF(box.left() + r.left() * s, box.top() + r.top() * s, r.width() * s, r.height() * s);
    };
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Sparkle& star : art.stars) {
        const Pulse k = pulse(star, n);
        const double w = std::round(k.zoom * star.image.width());
        const double h = std::round(k.zoom * star.image.height());
        const QPointF origin = star.center - QPointF(std::floor(w / 2), std::floor(h / 2));
        p.setOpacity(k.opacity);
        p.drawImage(onView(QRectF(origin, QSizeF(w, h))), star.image);
    }
    p.setOpacity(1);
    p.drawImage(box, art.plate);
    p.drawImage(onView(art.rose.bounds), art.rose.frames[static_cast<std::size_t>(roseFrame(n))]);
    const int scarfCount = static_cast<int>(art.scarf.frames.size());
    p.drawImage(onView(art.scarf.bounds), art.scarf.frames[static_cast<std::size_t>(scarfFrame(n, scarfCount))]);
    const int foxCount = static_cast<int>(art.fox.frames.size());
    p.drawImage(onView(art.fox.bounds), art.fox.frames[static_cast<std::size_t>(foxFrame(n, foxCount))]);
    p.restore();
}

StoryIllustration::StoryIllustration(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    clock_.setSingleShot(true);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &StoryIllustration::tick);
}

void StoryIllustration::startClock() {
    if (running_ || paused_ || Accessibility::reduceMotion()) return;
    running_ = true;
    base_ = frame_;
    start_.start();
    tick();
}

void StoryIllustration::stopClock() {
    running_ = false;
    clock_.stop();
}

void StoryIllustration::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    stopClock();
    if (isVisible()) startClock();
}

void StoryIllustration::motionSettingChanged() {
    stopClock();
    if (isVisible()) startClock();
}

void StoryIllustration::tick() {
    if (!running_) return;
    // Nothing to draw for while the window is hidden.
    if (!isVisible()) {
        stopClock();
        return;
    }
    const std::int64_t elapsed = start_.nsecsElapsed() / 1000;
    const std::int64_t k = elapsed / tickMicroseconds;
    if (frame_ != base_ + k) {
        frame_ = base_ + k;
        update();
    }
    const std::int64_t next = (k + 1) * tickMicroseconds - elapsed;
    clock_.start(static_cast<int>(std::max<std::int64_t>(1, (next + 999) / 1000)));
}

void StoryIllustration::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startClock();
}

void StoryIllustration::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopClock();
}

bool StoryIllustration::hasArtwork() {
    if (!art_) art_ = artwork();
    return art_ != nullptr;
}

void StoryIllustration::paintEvent(QPaintEvent*) {
    if (!hasArtwork()) return;
    QPainter p(this);
    paint(p, QRectF(rect()), *art_, frame_);
}

}  // namespace pemblo
