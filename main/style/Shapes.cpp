#include "main/style/Shapes.h"

#include "main/common/PixelCache.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pemblo {

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.width() <= 0 || rect.height() <= 0) return path;
    const double half = std::min(rect.width(), rect.height()) / 2;
    // A negative radius becomes 0 and gives a plain rectangle.
    const double r = std::clamp(radius, 0.0, half);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // The curve reaches 1.28 r along each edge (less when the sides are short) with its
    // control points close to the corner, which gives the smoothed look of a continuous
    // corner while keeping the visual radius of a circular one.
    const double d = std::min(r * 1.28, half);
    const double c = d * 0.36;
    const double l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + d, t);
    path.lineTo(rr - d, t);
    path.cubicTo(rr - c, t, rr, t + c, rr, t + d);
    path.lineTo(rr, b - d);
    path.cubicTo(rr, b - c, rr - c, b, rr - d, b);
    path.lineTo(l + d, b);
    path.cubicTo(l + c, b, l, b - c, l, b - d);
    path.lineTo(l, t + d);
    path.cubicTo(l, t + c, l + c, t, l + d, t);
    path.closeSubpath();
    return path;
}

namespace {

// Stops are spread evenly from 0 to 1: three land at 0, 0.5 and 1. A single stop goes to 0, which
// avoids dividing by zero.
QLinearGradient spread(QLinearGradient g, std::initializer_list<Rgba> stops) {
    g.setCoordinateMode(QGradient::ObjectMode);
    const std::size_t n = stops.size();
    std::size_t i = 0;
    for (const Rgba& c : stops) {
        g.setColorAt(n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0, c);
        ++i;
    }
    return g;
}

}  // namespace

QLinearGradient diagonalGradient(const Rgba& from, const Rgba& to) { return diagonalGradient({from, to}); }

QLinearGradient diagonalGradient(std::initializer_list<Rgba> stops) {
    return spread(QLinearGradient(0, 0, 1, 1), stops);
}

QLinearGradient horizontalGradient(std::initializer_list<Rgba> stops) {
    return spread(QLinearGradient(0, 0, 1, 0), stops);
}

QLinearGradient verticalGradient(std::initializer_list<std::pair<double, Rgba>> stops) {
    QLinearGradient g(0, 0, 0, 1);
    g.setCoordinateMode(QGradient::ObjectMode);
    for (const auto& [at, c] : stops) g.setColorAt(at, c);
    return g;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

// The pen is twice the wanted width because it is centred on the path and the clip cuts off its
// outer half. IntersectClip keeps the caller's own clip in force.
void strokeInside(QPainter& painter, const QPainterPath& path, const QBrush& brush, double width) {
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    QPen pen(brush, width * 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

namespace {

// The rounded mean of a window of pixels from their sum, (sum + window / 2) / window. For
// windows of up to 255 pixels as a multiply and a shift, which give the same for every sum
// such a window can have and let the loops over a row's bytes run several at a time; wider
// windows look it up.
class WindowMean {
public:
    explicit WindowMean(int window) : half_(static_cast<std::uint32_t>(window / 2)) {
        int log = 0;
        while ((1 << log) < window) ++log;
        shift_ = 16 + static_cast<std::uint32_t>(log);
        const auto w = static_cast<std::uint64_t>(window);
        factor_ = static_cast<std::uint32_t>(((std::uint64_t{1} << shift_) + w - 1) / w);
    }
    static bool covers(int window) { return window <= 255; }
    std::uint8_t operator()(std::uint32_t sum) const {
        return static_cast<std::uint8_t>(((sum + half_) * factor_) >> shift_);
    }

private:
    std::uint32_t half_;
    std::uint32_t shift_ = 0;
    std::uint32_t factor_ = 0;
};

class WindowMeanTable {
public:
    explicit WindowMeanTable(int window) : means_(static_cast<std::size_t>(255 * window + 1)) {
        for (std::size_t sum = 0; sum < means_.size(); ++sum)
            means_[sum] = static_cast<std::uint8_t>((static_cast<int>(sum) + window / 2) / window);
    }
    std::uint8_t operator()(std::uint32_t sum) const { return means_[sum]; }

private:
    std::vector<std::uint8_t> means_;
};

// One pass of a horizontal then vertical running-box average of half-width r, edges repeated,
// over `height` rows of `width` pixels of `Channels` bytes each (every byte a channel of its
// own), `stride` bytes apart. The columns are summed a row at a time.
template <int Channels, typename Mean>
void boxBlur(std::uint8_t* bits, int width, int height, qsizetype stride, int r, const Mean mean) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Channels;
    std::vector<std::uint8_t> across(rowBytes * static_cast<std::size_t>(height));
    const auto at = [](int x) { return static_cast<std::size_t>(x) * Channels; };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bits + y * stride;
        std::uint8_t* out = across.data() + rowBytes * static_cast<std::size_t>(y);
        std::uint32_t sum[Channels] = {};
        for (int k = -r; k <= r; ++k)
            for (int c = 0; c < Channels; ++c) sum[c] += in[at(std::clamp(k, 0, width - 1)) + c];
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* come = in + at(std::min(x + r + 1, width - 1));
            const std::uint8_t* gone = in + at(std::max(x - r, 0));
            for (int c = 0; c < Channels; ++c) {
                out[at(x) + c] = mean(sum[c]);
                sum[c] += static_cast<std::uint32_t>(come[c]) - gone[c];
            }
        }
    }
    const auto row = [&](int y) { return across.data() + rowBytes * static_cast<std::size_t>(y); };
    std::vector<std::uint32_t> sums(rowBytes, 0);
    for (int k = -r; k <= r; ++k) {
        const std::uint8_t* in = row(std::clamp(k, 0, height - 1));
        for (std::size_t i = 0; i < rowBytes; ++i) sums[i] += in[i];
    }
    std::uint32_t* columns = sums.data();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = bits + y * stride;
        const std::uint8_t* come = row(std::min(y + r + 1, height - 1));
        const std::uint8_t* gone = row(std::max(y - r, 0));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            out[i] = mean(columns[i]);
            columns[i] += static_cast<std::uint32_t>(come[i]) - gone[i];
        }
    }
}

template <int Channels>
void boxBlur(std::uint8_t* bits, int width, int height, qsizetype stride, int r) {
    if (r < 1 || width < 1 || height < 1) return;
    const int window = 2 * r + 1;
    if (WindowMean::covers(window))
        boxBlur<Channels>(bits, width, height, stride, r, WindowMean(window));
    else
        boxBlur<Channels>(bits, width, height, stride, r, WindowMeanTable(window));
}

// The half-width of each of the three box passes that approximate a Gaussian of `sigma`
// pixels; 0 when the blur is too small to do anything.
int boxRadius(double sigma) {
    if (sigma <= 0.5) return 0;
    return std::max(1, static_cast<int>(std::round((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

}  // namespace

void gaussianBlur(QImage& img, double sigma) {
    const int r = boxRadius(sigma);
    if (r == 0) return;
    uchar* bits = img.bits();
    for (int i = 0; i < 3; ++i) boxBlur<4>(bits, img.width(), img.height(), img.bytesPerLine(), r);
}

namespace {

// One plane of bytes, row after row.
struct Plane {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
};

// Where a run of equal lines around the middle of a mask can be cut short before blurring:
// lines [first, first + keep) are kept of the run, the `removed` lines after them go, and
// after the blur the middle kept line stands for all of them. `equal(i, j)` compares lines.
struct Cut {
    int first = 0, keep = 0, removed = 0;
    // The line of the shortened mask that line `i` of the full one equals after the blur.
    int source(int i) const {
        if (removed == 0 || i <= first + keep / 2) return i;
        if (i < first + keep / 2 + removed) return first + keep / 2;
        return i - removed;
    }
};

template <typename Equal>
Cut cutOf(int length, int support, Equal&& equal) {
    const int middle = length / 2;
    int first = middle, last = middle;
    while (first > 0 && equal(first - 1, middle)) --first;
    while (last + 1 < length && equal(last + 1, middle)) ++last;
    // The blur of 3 passes reaches `support` lines each way: 2 * support + 1 equal lines
    // blur into the same line as any longer run of them.
    const int keep = 2 * support + 1;
    const int run = last - first + 1;
    if (run <= keep) return {};
    return {first, keep, run - keep};
}

// The blurred alpha of a black mask (its colour channels are zero, and stay so), the same
// as gaussianBlur() of the whole mask: the long straight middle of a rounded rectangle is
// blurred on a few lines only and stretched back.
void blurMask(QImage& mask, double sigma) {
    const int r = boxRadius(sigma);
    if (r == 0) return;
    const int w = mask.width(), h = mask.height();
    const uchar* bits = mask.constBits();
    const qsizetype stride = mask.bytesPerLine();
    auto alpha = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(bits + y * stride)[x] >> 24; };
    const int support = 3 * r;
    const Cut columns = cutOf(w, support, [&](int a, int b) {
        for (int y = 0; y < h; ++y)
            if (alpha(a, y) != alpha(b, y)) return false;
        return true;
    });
    const Cut rows = cutOf(h, support, [&](int a, int b) {
        const auto* ra = reinterpret_cast<const std::uint32_t*>(bits + a * stride);
        const auto* rb = reinterpret_cast<const std::uint32_t*>(bits + b * stride);
        return std::equal(ra, ra + w, rb);
    });
    auto kept = [](int i, const Cut& cut) {
        return i < cut.first + cut.keep || i >= cut.first + cut.keep + cut.removed;
    };
    Plane plane{w - columns.removed, h - rows.removed, {}};
    plane.bytes.reserve(static_cast<std::size_t>(plane.width) * static_cast<std::size_t>(plane.height));
    for (int y = 0; y < h; ++y) {
        if (!kept(y, rows)) continue;
        for (int x = 0; x < w; ++x)
            if (kept(x, columns)) plane.bytes.push_back(static_cast<std::uint8_t>(alpha(x, y)));
    }
    for (int i = 0; i < 3; ++i) boxBlur<1>(plane.bytes.data(), plane.width, plane.height, plane.width, r);
    std::vector<int> from(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) from[static_cast<std::size_t>(x)] = columns.source(x);
    uchar* out = mask.bits();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(out + y * stride);
        const std::uint8_t* in = plane.row(rows.source(y));
        for (int x = 0; x < w; ++x) line[x] = static_cast<std::uint32_t>(in[from[static_cast<std::size_t>(x)]]) << 24;
    }
}

}  // namespace

namespace {

// Blurred masks by size, radius, blur and density.
QCache<QString, QImage>& shadowMasks() {
    static QCache<QString, QImage> cache(64);
    return cache;
}

// The tinted shadows, so a repaint draws one without copying its mask again: at most 2 MB
// of them (costs in kilobytes).
QCache<QString, QImage>& tintedShadows() {
    static QCache<QString, QImage> cache(2048);
    return cache;
}

}  // namespace

void dropShadowCaches() {
    shadowMasks().clear();
    tintedShadows().clear();
}

void paintRoundedShadow(QPainter& painter, const QRectF& rect, double radius, const Rgba& color, double blurRadius,
                        const QPointF& offset, bool keptOnDisk) {
    if (rect.isEmpty() || color.opacity <= 0) return;
    const double dpr = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // The blur spreads about one radius past the shape (a blur radius is about two standard
    // deviations).
    const double margin = std::ceil(blurRadius) + 1;
    const QSize px(static_cast<int>(std::ceil((rect.width() + 2 * margin) * dpr)),
                   static_cast<int>(std::ceil((rect.height() + 2 * margin) * dpr)));
    if (px.width() > 4096 || px.height() > 4096) return;
    const QString key =
        QStringLiteral("%1:%2:%3:%4:%5").arg(rect.width()).arg(rect.height()).arg(radius).arg(blurRadius).arg(dpr);
    QCache<QString, QImage>& tintedCache = tintedShadows();
    const QColor tint(color.withOpacity(1));
    const QString tintedKey = key + QLatin1Char(':') + QString::number(tint.rgba(), 16);
    QImage tinted;
    if (const QImage* kept = tintedCache.object(tintedKey)) {
        tinted = *kept;
    } else {
        const QByteArray diskKey = "RoundedShadow " + tintedKey.toLatin1();
        if (keptOnDisk) tinted = PixelCache::read(diskKey);
        if (tinted.format() != QImage::Format_ARGB32_Premultiplied || tinted.size() != px ||
            tinted.devicePixelRatio() != dpr) {
            QCache<QString, QImage>& cache = shadowMasks();
            QImage* mask = cache.object(key);
            if (!mask) {
                auto* img = new QImage(px, QImage::Format_ARGB32_Premultiplied);
                img->fill(Qt::transparent);
                {
                    QPainter p(img);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.scale(dpr, dpr);
                    p.fillPath(continuousRoundedRect(QRectF(margin, margin, rect.width(), rect.height()), radius),
                               Qt::black);
                }
                blurMask(*img, blurRadius * dpr / 2);
                img->setDevicePixelRatio(dpr);
                cache.insert(key, img);
                mask = img;
            }
            tinted = *mask;
            QPainter p(&tinted);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRectF(0, 0, tinted.width(), tinted.height()), tint);
            p.end();
            if (keptOnDisk) PixelCache::keep(diskKey, tinted);
        }
        tintedCache.insert(tintedKey, new QImage(tinted), std::max<qsizetype>(1, tinted.sizeInBytes() / 1024));
    }
    painter.save();
    painter.setOpacity(painter.opacity() * color.opacity);
    painter.drawImage(rect.topLeft() + offset - QPointF(margin, margin), tinted);
    painter.restore();
}

}  // namespace pemblo
