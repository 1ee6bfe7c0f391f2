#include "main/scrolling/LumaPlane.h"

#include "main/common/PembloError.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pemblo {

namespace {

Error planeFailure() { return PembloError::message(QStringLiteral("无法分析这张截图。")); }

// sRGB to linear light, and linear light back to the sRGB curve, in 16-bit steps.
struct LuminanceTables {
    std::array<std::uint32_t, 256> linear{};
    std::array<std::uint8_t, 65536> encoded{};

    LuminanceTables() {
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            linear[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(std::lround(l * 65535.0));
        }
        for (int i = 0; i < 65536; ++i) {
            const double l = i / 65535.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            encoded[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
        }
    }

    // The Y row of the sRGB to XYZ (D50) matrix, in 1/65536.
    static constexpr std::uint32_t red = 14582, green = 46981, blue = 3973;

    std::uint8_t grey(QRgb px) const {
        const std::uint32_t y =
            (red * linear[static_cast<std::size_t>(qRed(px))] + green * linear[static_cast<std::size_t>(qGreen(px))] +
             blue * linear[static_cast<std::size_t>(qBlue(px))] + 32768) >>
            16;
        return encoded[std::min<std::uint32_t>(y, 65535)];
    }
};

const LuminanceTables& luminanceTables() {
    static const LuminanceTables tables;
    return tables;
}

// One pass of the [1 2 1] / 4 kernel along rows (step 1) or columns (step = width), edges
// repeated.
void smooth(std::vector<std::uint8_t>& pixels, std::int64_t count, std::int64_t lines, std::int64_t step,
            std::int64_t lineStep) {
    if (count < 2) return;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(count));
    for (std::int64_t l = 0; l < lines; ++l) {
        std::uint8_t* first = pixels.data() + l * lineStep;
        for (std::int64_t i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = first[i * step];
        for (std::int64_t i = 0; i < count; ++i) {
            const int before = line[static_cast<std::size_t>(std::max<std::int64_t>(0, i - 1))];
            const int here = line[static_cast<std::size_t>(i)];
            const int after = line[static_cast<std::size_t>(std::min(count - 1, i + 1))];
            first[i * step] = static_cast<std::uint8_t>((before + 2 * here + after + 2) / 4);
        }
    }
}

}  // namespace

Expected<LumaPlane> LumaPlane::make(const QImage& image, std::int64_t width, bool preserveRows,
                                    std::int64_t leastRows) {
    if (image.isNull() || width <= 0) return planeFailure();
    const std::int64_t imageWidth = image.width();
    const std::int64_t imageHeight = image.height();
    const std::int64_t w = std::min(imageWidth, width);
    const std::int64_t h = preserveRows ? imageHeight
                                        : std::max({std::int64_t{1}, std::min(imageHeight, leastRows),
                                                    static_cast<std::int64_t>(std::llround(
                                                        static_cast<double>(w) * (static_cast<double>(imageHeight) /
                                                                                  static_cast<double>(imageWidth))))});
    if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return planeFailure();

    // Scale in colour with area averaging, then take the luminance: the grey value is the
    // linear-light luminance (sRGB primaries, D50 white as in ICC grey) encoded with the sRGB
    // curve. Pixels with alpha are taken over black, as drawn into a cleared grey bitmap.
    // Along a reduced axis the box average is then widened to a tent over neighbouring plane
    // pixels, as interpolating resamplers do: a pure box leaves edges one plane pixel sharp,
    // and content moved by a fraction of a plane row then scores far worse than the matcher's
    // limits allow.
    QImage source = image;
    const QImage::Format wanted = source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (source.format() != wanted) source = source.convertToFormat(wanted);
    if (source.width() != w || source.height() != h)
        source =
            source.scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (source.isNull() || source.width() != w || source.height() != h) return planeFailure();
    const QColorSpace srgb(QColorSpace::SRgb);
    if (source.colorSpace().isValid() && source.colorSpace() != srgb) {
        source.convertToColorSpace(srgb);
        if (source.isNull()) return planeFailure();
    }

    const LuminanceTables& tables = luminanceTables();
    LumaPlane plane;
    plane.width = w;
    plane.height = h;
    plane.pixels.resize(static_cast<std::size_t>(w * h));
    // Rows of the plane are tightly packed, whatever the padding of the image's rows.
    for (std::int64_t y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(static_cast<int>(y)));
        std::uint8_t* out = plane.pixels.data() + y * w;
        // Premultiplied colour over black is the stored colour itself.
        for (std::int64_t x = 0; x < w; ++x) out[x] = tables.grey(line[x]);
    }
    if (w < imageWidth) smooth(plane.pixels, w, h, 1, w);
    if (h < imageHeight) smooth(plane.pixels, h, w, w, 1);
    return plane;
}

double LumaPlane::difference(const LumaPlane& other) const {
    if (width != other.width || height != other.height) return 255.0;
    if (other.pixels.empty()) return 0.0;
    const std::size_t count = std::min(pixels.size(), other.pixels.size());
    std::int64_t sum = 0;
    std::int64_t sampled = 0;
    for (std::size_t i = 0; i < count; i += 3) {
        sum += std::abs(static_cast<int>(pixels[i]) - static_cast<int>(other.pixels[i]));
        ++sampled;
    }
    return sampled > 0 ? static_cast<double>(sum) / static_cast<double>(sampled) : 0.0;
}

}  // namespace pemblo
