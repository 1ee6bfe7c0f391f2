#include "platform/ocr/tesseract/ScreenTextLines.h"

#include <leptonica/allheaders.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>

namespace pemblo::ocr {

namespace {

// Wider than the strokes of text up to about 40 px; filled shapes wider than this (avatars,
// switches, solid icons) give no strokes.
constexpr int kGroundSize = 7;
// The same for light text on a dark ground; smaller, as the narrow gaps between lines of dark
// text are light features too, and light text is rarely bold.
constexpr int kDarkGroundSize = 7;
// The local mean that tells which ground estimate is the ground.
constexpr int kMeanRadius = 15;
// Where between the dark and the light ground estimate (0 to 1) the local mean must lie for the
// text to count as light.
constexpr double kLightSide = 0.35;
// Stroke strength (grey levels above or below the ground) that counts as ink.
constexpr int kInk = 40;
// Runs of ink at least this long are rules, not strokes.
constexpr int kRuleRun = 41;
// A rule is at most this thick. Strokes of text cross such a run in more than one of
// kTextCrossings of its pixels and leave more than one of them uncrossed.
constexpr int kRuleThickness = 4;
constexpr int kTextCrossings = 10;
// Lines at least this high at half the size are read from there (text above about 40 px).
constexpr int kLargeText = 20;
// Words further apart than this many line heights are separate lines (items of a menu, cells).
constexpr double kLineGap = 0.85;

struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;
    Plane(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
    std::uint8_t& at(int x, int y) {
        return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    std::uint8_t at(int x, int y) const {
        return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

QImage greyOverWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_Grayscale8);
    QImage canvas(image.size(), QImage::Format_RGB32);
    if (canvas.isNull()) return canvas;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas.convertToFormat(QImage::Format_Grayscale8);
}

PixPtr toPix(const Plane& plane) {
    PixPtr pix(pixCreate(plane.width, plane.height, 8));
    if (!pix) return pix;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < plane.height; ++y) {
        l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = 0; x < plane.width; ++x) SET_DATA_BYTE(line, x, plane.at(x, y));
    }
    return pix;
}

Plane fromPix(PIX* pix) {
    Plane plane(static_cast<int>(pixGetWidth(pix)), static_cast<int>(pixGetHeight(pix)));
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < plane.height; ++y) {
        const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = 0; x < plane.width; ++x) plane.at(x, y) = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
    return plane;
}

// Mean of the (2r+1)^2 window around every pixel, clipped to the image.
Plane localMean(const Plane& g, int r) {
    const int w = g.width;
    const int h = g.height;
    std::vector<std::uint32_t> integral(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), 0);
    const auto I = [&](int x, int y) -> std::uint32_t& {
        return integral[static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x)];
    };
    for (int y = 0; y < h; ++y) {
        std::uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += g.at(x, y);
            I(x + 1, y + 1) = I(x + 1, y) + row;
        }
    }
    Plane mean(w, h);
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r);
        const int y1 = std::min(h, y + r + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - r);
            const int x1 = std::min(w, x + r + 1);
            const std::uint32_t sum = I(x1, y1) - I(x0, y1) - I(x1, y0) + I(x0, y0);
            mean.at(x, y) = static_cast<std::uint8_t>(sum / static_cast<std::uint32_t>((x1 - x0) * (y1 - y0)));
        }
    }
    return mean;
}

// Clears the rules of `source` from `mask`: runs of set pixels of at least kRuleRun along rows
// and along columns. The strokes of a line of small text can run on as long (the middle
// strokes of "账号安全" at 12 px meet), but other strokes cross them in some of their pixels,
// where a rule is crossed almost nowhere and a bar almost everywhere.
void clearRules(const Plane& source, Plane& mask) {
    // Whether the ink through (x, y) across the direction (dx, dy) is thicker than a rule.
    const auto crossed = [&](int x, int y, int dx, int dy) {
        int n = 1;
        for (int side : {1, -1}) {
            for (int i = 1; n <= kRuleThickness; ++i) {
                const int ax = x + side * i * dx;
                const int ay = y + side * i * dy;
                if (ax < 0 || ay < 0 || ax >= source.width || ay >= source.height || !source.at(ax, ay)) break;
                ++n;
            }
        }
        return n > kRuleThickness;
    };
    const auto isRule = [&](int start, int end, const auto& crossedAt) {
        if (end - start < kRuleRun) return false;
        int n = 0;
        for (int i = start; i < end; ++i) n += crossedAt(i) ? 1 : 0;
        return n * kTextCrossings <= end - start || (end - start - n) * kTextCrossings <= end - start;
    };
    for (int y = 0; y < source.height; ++y) {
        int start = -1;
        for (int x = 0; x <= source.width; ++x) {
            const bool on = x < source.width && source.at(x, y);
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                if (isRule(start, x, [&](int i) { return crossed(i, y, 0, 1); }))
                    for (int i = start; i < x; ++i) mask.at(i, y) = 0;
                start = -1;
            }
        }
    }
    for (int x = 0; x < source.width; ++x) {
        int start = -1;
        for (int y = 0; y <= source.height; ++y) {
            const bool on = y < source.height && source.at(x, y);
            if (on && start < 0) start = y;
            if (!on && start >= 0) {
                if (isRule(start, y, [&](int i) { return crossed(x, i, 1, 0); }))
                    for (int i = start; i < y; ++i) mask.at(x, i) = 0;
                start = -1;
            }
        }
    }
}

struct Box {
    int x0, y0, x1, y1;  // inclusive
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    void add(const Box& b) {
        x0 = std::min(x0, b.x0);
        y0 = std::min(y0, b.y0);
        x1 = std::max(x1, b.x1);
        y1 = std::max(y1, b.y1);
    }
};

// Connected (8-neighbour) components of `mask`, each of pixels of one value (dark or light
// ink: the two never join, so a light gap between two lines of dark text does not bridge
// them): their boxes and values, and every pixel's component (-1 for none) in `labels`.
std::vector<Box> components(const Plane& mask, std::vector<int>& labels, std::vector<std::uint8_t>& inks) {
    std::vector<Box> boxes;
    inks.clear();
    labels.assign(mask.px.size(), -1);
    std::vector<int> stack;
    const int w = mask.width;
    const int h = mask.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            if (!mask.px[i] || labels[i] >= 0) continue;
            const int label = static_cast<int>(boxes.size());
            Box box{x, y, x, y};
            labels[i] = label;
            stack.assign(1, static_cast<int>(i));
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                const int px = p % w;
                const int py = p / w;
                box.add({px, py, px, py});
                for (int dy = -1; dy <= 1; ++dy) {
                    const int ny = py + dy;
                    if (ny < 0 || ny >= h) continue;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx;
                        if (nx < 0 || nx >= w) continue;
                        const size_t n = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
                        if (mask.px[n] == mask.px[i] && labels[n] < 0) {
                            labels[n] = label;
                            stack.push_back(static_cast<int>(n));
                        }
                    }
                }
            }
            boxes.push_back(box);
            inks.push_back(mask.px[i]);
        }
    }
    return boxes;
}

int verticalOverlap(const Box& a, const Box& b) { return std::min(a.y1, b.y1) - std::max(a.y0, b.y0) + 1; }

struct LineBox {
    Box box;
    std::vector<int> members;  // component labels
    std::uint8_t ink = 0;      // the mask value of its members: dark or light ink
};

// Whether stroke box b continues line box l on the same text line: they overlap vertically by
// half the smaller height (or b is a mark low on the line, a comma or a period), and the gap
// between them is below kLineGap times the larger height. Only ink of the line's own kind
// (dark or light) counts as a mark: the other kind there is the ground between its strokes.
bool continuesLine(const Box& l, const Box& b, bool sameInk) {
    const int overlap = verticalOverlap(l, b);
    const bool sameBand = 2 * overlap >= std::min(l.height(), b.height());
    const bool mark = sameInk && 2 * b.height() <= l.height() && overlap >= 1 && b.y1 <= l.y1 + l.height() / 3;
    if (!sameBand && !mark) return false;
    const int gap = std::max(l.x0, b.x0) - std::min(l.x1, b.x1) - 1;
    return gap < kLineGap * std::max(l.height(), b.height());
}

// Strokes joined into lines; a line's ink is that of the stroke it started from.
std::vector<LineBox> joinIntoLines(const std::vector<Box>& boxes, const std::vector<std::uint8_t>& inks,
                                   const std::vector<int>& order) {
    std::vector<LineBox> lines;
    for (int i : order) {
        const Box& b = boxes[static_cast<size_t>(i)];
        const std::uint8_t ink = inks[static_cast<size_t>(i)];
        LineBox* best = nullptr;
        for (auto it = lines.rbegin(); it != lines.rend() && !best; ++it)
            if (continuesLine(it->box, b, it->ink == ink)) best = &*it;
        if (best) {
            best->box.add(b);
            best->members.push_back(i);
        } else {
            lines.push_back({b, {i}, ink});
        }
    }
    // Lines that grew into each other (the parts of one character met from two sides) are one.
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < lines.size() && !merged; ++i) {
            for (size_t j = i + 1; j < lines.size() && !merged; ++j) {
                const bool sameInk = lines[i].ink == lines[j].ink;
                if (!continuesLine(lines[i].box, lines[j].box, sameInk) &&
                    !continuesLine(lines[j].box, lines[i].box, sameInk))
                    continue;
                lines[i].box.add(lines[j].box);
                lines[i].members.insert(lines[i].members.end(), lines[j].members.begin(), lines[j].members.end());
                lines.erase(lines.begin() + static_cast<ptrdiff_t>(j));
                merged = true;
            }
        }
    }
    // A line of light ink touching a larger one of dark ink (or the other way round) is the
    // ground between two lines of dense text, not text of its own.
    const auto meets = [](const Box& a, const Box& b) {
        return a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1 && a.y0 <= b.y1 + 1 && b.y0 <= a.y1 + 1;
    };
    const auto area = [](const Box& b) { return static_cast<long long>(b.width()) * b.height(); };
    std::vector<LineBox> kept;
    for (const LineBox& l : lines) {
        const bool ground = std::any_of(lines.begin(), lines.end(), [&](const LineBox& o) {
            return o.ink != l.ink && area(o.box) > area(l.box) && meets(o.box, l.box);
        });
        if (!ground) kept.push_back(l);
    }
    return kept;
}

// Drops what interfaces put beside a label: an icon (one squarish stroke as tall as the text,
// or a squarish frame with the strokes of its picture inside) or specks (the corners of avatars), at either end of the
// line and apart from the text.
void dropDecorations(LineBox& line, const std::vector<Box>& boxes) {
    std::sort(line.members.begin(), line.members.end(),
              [&](int a, int b) { return boxes[static_cast<size_t>(a)].x0 < boxes[static_cast<size_t>(b)].x0; });
    const auto unite = [&](auto first, auto last) {
        Box box = boxes[static_cast<size_t>(*first)];
        for (auto it = first; it != last; ++it) box.add(boxes[static_cast<size_t>(*it)]);
        return box;
    };
    for (int side = 0; side < 2 && line.members.size() >= 2; ++side) {
        const Box all = unite(line.members.begin(), line.members.end());
        const double gapLimit = 0.45 * all.height();
        // The end cluster: members up to the first wide gap from that end.
        std::vector<int> cluster;
        Box clusterBox{};
        if (side == 0) {
            size_t n = 1;
            clusterBox = boxes[static_cast<size_t>(line.members[0])];
            while (n < line.members.size() &&
                   boxes[static_cast<size_t>(line.members[n])].x0 - clusterBox.x1 - 1 < gapLimit)
                clusterBox.add(boxes[static_cast<size_t>(line.members[n++])]);
            if (n == line.members.size()) return;
            cluster.assign(line.members.begin(), line.members.begin() + static_cast<ptrdiff_t>(n));
        } else {
            // From the right: the members whose left edge lies past the last wide gap.
            int rightmost = -1;
            Box restBox{};
            for (size_t k = 1; k < line.members.size(); ++k) {
                const Box before = unite(line.members.begin(), line.members.begin() + static_cast<ptrdiff_t>(k));
                if (boxes[static_cast<size_t>(line.members[k])].x0 - before.x1 - 1 >= gapLimit) {
                    rightmost = static_cast<int>(k);
                    restBox = before;
                }
            }
            if (rightmost < 0) return;
            cluster.assign(line.members.begin() + rightmost, line.members.end());
            clusterBox = unite(cluster.begin(), cluster.end());
            (void)restBox;
        }
        std::vector<int> rest;
        for (int m : line.members)
            if (std::find(cluster.begin(), cluster.end(), m) == cluster.end()) rest.push_back(m);
        const Box restBox = unite(rest.begin(), rest.end());
        const double aspect = clusterBox.width() / static_cast<double>(clusterBox.height());
        // One stroke, or a frame with the strokes of its picture inside it.
        const auto area = [&](int m) {
            const Box& b = boxes[static_cast<size_t>(m)];
            return b.width() * b.height();
        };
        const Box& frame = boxes[static_cast<size_t>(
            *std::max_element(cluster.begin(), cluster.end(), [&](int a, int b) { return area(a) < area(b); }))];
        const bool oneShape = std::all_of(cluster.begin(), cluster.end(), [&](int m) {
            const Box& b = boxes[static_cast<size_t>(m)];
            return b.x0 >= frame.x0 - 1 && b.x1 <= frame.x1 + 1 && b.y0 >= frame.y0 - 1 && b.y1 <= frame.y1 + 1;
        });
        const bool icon = oneShape && aspect >= 0.7 && aspect <= 1.4 && clusterBox.height() >= 0.8 * restBox.height() &&
                          clusterBox.height() >= 8;
        const bool speck = 2 * clusterBox.height() < restBox.height() && side == 0;
        if (!icon && !speck) continue;
        line.members = std::move(rest);
        line.box = restBox;
    }
}

// Enlargement that brings small text to a height the line recognizer reads well.
double scaleFor(int height) {
    if (height < 12) return 3;
    if (height < 30) return 2;
    return 1;
}

}  // namespace

QRectF ScreenTextLine::toSource(const QRectF& r) const {
    return QRectF((r.x() - padding.x()) / scale + origin.x(), (r.y() - padding.y()) / scale + origin.y(),
                  r.width() / scale, r.height() / scale);
}

int ScreenTextLine::widestGap(double a, double b, int level) const {
    const int from = std::clamp(static_cast<int>(std::floor(std::min(a, b))) - bounds.x(), 0, bounds.width());
    const int to = std::clamp(static_cast<int>(std::ceil(std::max(a, b))) - bounds.x(), 0, bounds.width());
    int widest = 0;
    int run = 0;
    for (int x = from; x < to; ++x) {
        run = columnInk[static_cast<size_t>(x)] >= level ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    return widest;
}

namespace {

// Stroke strength against the ground on either side (dark text on a light ground, light text
// on a dark one) and where each kind of ink lies.
struct Ink {
    Plane darkStrength;
    Plane lightStrength;
    Plane dark;
    Plane light;
};

std::optional<Ink> inkOf(const Plane& grey) {
    PixPtr pix = toPix(grey);
    if (!pix) return std::nullopt;
    PixPtr closed(pixCloseGray(pix.get(), kGroundSize, kGroundSize));
    PixPtr opened(pixOpenGray(pix.get(), kDarkGroundSize, kDarkGroundSize));
    if (!closed || !opened) return std::nullopt;
    const Plane lightGround = fromPix(closed.get());
    const Plane darkGround = fromPix(opened.get());
    const Plane mean = localMean(grey, kMeanRadius);

    const int w = grey.width;
    const int h = grey.height;
    Ink ink{Plane(w, h), Plane(w, h), Plane(w, h), Plane(w, h)};
    for (size_t i = 0; i < grey.px.size(); ++i) {
        const int g = grey.px[i];
        const int light = lightGround.px[i];
        const int dark = darkGround.px[i];
        const int m = mean.px[i];
        ink.darkStrength.px[i] = static_cast<std::uint8_t>(std::clamp(light - g, 0, 255));
        ink.lightStrength.px[i] = static_cast<std::uint8_t>(std::clamp(g - dark, 0, 255));
        // Text is light only where the surroundings lie clearly nearer the dark estimate: in
        // dense dark text the gaps between lines are narrow light features too.
        const bool darkText = (light - m) * kLightSide <= (m - dark) * (1 - kLightSide);
        ink.dark.px[i] = darkText && light - g > kInk;
        ink.light.px[i] = !darkText && g - dark > kInk;
    }
    return ink;
}

// The ink of either kind (1 dark, 2 light), rules cleared.
Plane inkMask(const Ink& ink) {
    Plane mask(ink.dark.width, ink.dark.height);
    for (size_t i = 0; i < mask.px.size(); ++i) mask.px[i] = ink.dark.px[i] ? 1 : ink.light.px[i] ? 2 : 0;
    clearRules(ink.dark, mask);
    clearRules(ink.light, mask);
    return mask;
}

// The strokes that may be text, left to right: what is left of rules and of the sides of
// frames is not.
std::vector<int> textStrokes(const std::vector<Box>& strokes) {
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(strokes.size()); ++i) {
        const Box& b = strokes[static_cast<size_t>(i)];
        if (b.height() >= 22 && 4 * b.width() <= b.height()) continue;
        if (b.height() <= 3 && b.width() >= 30) continue;
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return strokes[static_cast<size_t>(a)].x0 < strokes[static_cast<size_t>(b)].x0;
    });
    return order;
}

// The strokes of a grey image and the lines they make, with which line every stroke ended in.
struct LineStrokes {
    std::vector<int> labels;  // every pixel's stroke, -1 for none
    std::vector<LineBox> lines;
    std::vector<int> lineOf;  // every stroke's line, -1 for none

    int lineAt(int x, int y, int width) const {
        const int label = labels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        return label < 0 ? -1 : lineOf[static_cast<size_t>(label)];
    }
};

LineStrokes lineStrokes(const Plane& mask) {
    LineStrokes out;
    std::vector<std::uint8_t> inks;
    const std::vector<Box> strokes = components(mask, out.labels, inks);
    out.lines = joinIntoLines(strokes, inks, textStrokes(strokes));
    out.lineOf.assign(strokes.size(), -1);
    for (size_t k = 0; k < out.lines.size(); ++k) {
        dropDecorations(out.lines[k], strokes);
        for (int m : out.lines[k].members) out.lineOf[static_cast<size_t>(m)] = static_cast<int>(k);
    }
    return out;
}

// Line k's crop, prepared for the line recognizer: its own strokes only, with two pixels of
// ground around the ink, dark on white at full contrast whatever the line's side, enlarged
// when small and padded with white.
ScreenTextLine preparedLine(const LineStrokes& found, size_t k, const Ink& ink) {
    const Box& l = found.lines[k].box;
    const int w = ink.dark.width;
    const int h = ink.dark.height;
    const int line = static_cast<int>(k);
    // Whether a stroke of this line lies at or next to (x, y).
    const auto ownInk = [&](int x, int y) {
        for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
            for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
                if (found.lineAt(nx, ny, w) == line) return true;
        return false;
    };
    ScreenTextLine out;
    out.bounds = QRect(l.x0, l.y0, l.width(), l.height());
    out.touchesEdge = l.y0 <= 0 || l.y1 >= h - 1;

    // One side for the whole line: the side most of its ink was found on.
    int lightVotes = 0;
    int darkVotes = 0;
    for (int y = l.y0; y <= l.y1; ++y) {
        for (int x = l.x0; x <= l.x1; ++x) {
            if (found.lineAt(x, y, w) != line) continue;
            lightVotes += ink.light.at(x, y);
            darkVotes += ink.dark.at(x, y);
        }
    }
    const Plane& strength = lightVotes > darkVotes ? ink.lightStrength : ink.darkStrength;
    int peak = 0;
    for (int y = l.y0; y <= l.y1; ++y)
        for (int x = l.x0; x <= l.x1; ++x) peak = std::max<int>(peak, strength.at(x, y));
    const double gain = 255.0 / std::max(0.85 * peak, double(kInk));
    QImage crop(l.width() + 4, l.height() + 4, QImage::Format_Grayscale8);
    crop.fill(255);
    for (int y = std::max(0, l.y0 - 2); y <= std::min(h - 1, l.y1 + 2); ++y) {
        uchar* row = crop.scanLine(y - (l.y0 - 2));
        for (int x = std::max(0, l.x0 - 2); x <= std::min(w - 1, l.x1 + 2); ++x)
            if (ownInk(x, y))
                row[x - (l.x0 - 2)] =
                    static_cast<uchar>(255 - std::min(255, static_cast<int>(strength.at(x, y) * gain)));
    }
    out.columnInk.assign(static_cast<size_t>(l.width()), 0);
    for (int y = 0; y < crop.height(); ++y) {
        const uchar* row = crop.constScanLine(y);
        for (int x = 0; x < l.width(); ++x) {
            std::uint8_t& column = out.columnInk[static_cast<size_t>(x)];
            column = std::max<std::uint8_t>(column, static_cast<std::uint8_t>(255 - row[x + 2]));
        }
    }

    out.scale = scaleFor(l.height());
    if (out.scale != 1)
        crop = crop.scaled(qRound(crop.width() * out.scale), qRound(crop.height() * out.scale), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    const int pad = std::max(10, static_cast<int>(0.5 * l.height() * out.scale));
    out.padding = QPoint(pad, pad);
    out.origin = QPointF(l.x0 - 2, l.y0 - 2);
    out.image = QImage(crop.width() + 2 * pad, crop.height() + 2 * pad, QImage::Format_Grayscale8);
    out.image.fill(255);
    for (int y = 0; y < crop.height(); ++y)
        std::copy_n(crop.constScanLine(y), crop.width(), out.image.scanLine(y + pad) + pad);
    return out;
}

// The lines of a grey image at its own resolution.
std::vector<ScreenTextLine> linesIn(const QImage& greyImage) {
    if (greyImage.isNull() || greyImage.width() < 3 || greyImage.height() < 3) return {};
    const int w = greyImage.width();
    const int h = greyImage.height();
    Plane grey(w, h);
    for (int y = 0; y < h; ++y)
        std::copy_n(greyImage.constScanLine(y), w, grey.px.begin() + static_cast<ptrdiff_t>(y) * w);
    const std::optional<Ink> ink = inkOf(grey);
    if (!ink) return {};
    const LineStrokes found = lineStrokes(inkMask(*ink));
    std::vector<ScreenTextLine> out;
    for (size_t k = 0; k < found.lines.size(); ++k) {
        const Box& l = found.lines[k].box;
        if (l.height() >= 6 && l.width() >= 3) out.push_back(preparedLine(found, k, *ink));
    }
    return out;
}

}  // namespace

std::vector<ScreenTextLine> screenTextLines(const QImage& image) {
    const QImage grey = greyOverWhite(image);
    std::vector<ScreenTextLine> out = linesIn(grey);

    // Large text has strokes too wide for the ground estimate, so it comes out hollow and in
    // pieces; at half the size its strokes are thin again. Lines found there at least
    // kLargeText high replace what the full size made of the same place.
    if (grey.width() >= 2 * kLargeText && grey.height() >= 2 * kLargeText) {
        const QImage half =
            grey.scaled(grey.width() / 2, grey.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (ScreenTextLine& large : linesIn(half)) {
            if (large.bounds.height() < kLargeText) continue;
            const QRect b = large.bounds;
            large.bounds = QRect(2 * b.x(), 2 * b.y(), 2 * b.width(), 2 * b.height());
            large.origin *= 2;
            large.scale /= 2;
            large.touchesEdge = large.bounds.top() <= 1 || large.bounds.bottom() >= grey.height() - 2;
            std::vector<std::uint8_t> columns;
            for (std::uint8_t ink : large.columnInk) columns.insert(columns.end(), 2, ink);
            large.columnInk = std::move(columns);
            const auto inside = [&](const ScreenTextLine& small) {
                const QRect shared = small.bounds.intersected(large.bounds);
                return 2 * static_cast<qint64>(shared.width()) * shared.height() >=
                       static_cast<qint64>(small.bounds.width()) * small.bounds.height();
            };
            // Lines of ordinary text run together at half the size (stacked one above the
            // other, or a part of a longer line); those stay as the full size found them.
            std::vector<QRect> covered;
            bool partly = false;
            for (const ScreenTextLine& small : out) {
                if (!inside(small))
                    partly = partly || small.bounds.intersects(large.bounds);
                else if (10 * small.bounds.height() >= 3 * large.bounds.height())
                    covered.push_back(small.bounds);
            }
            // And it must replace something: the pieces the full size made of the large text.
            if (partly || covered.empty()) continue;
            const bool stacked = std::any_of(covered.begin(), covered.end(), [&](const QRect& a) {
                return std::any_of(covered.begin(), covered.end(),
                                   [&](const QRect& c) { return a.bottom() < c.top(); });
            });
            if (stacked) continue;
            std::erase_if(out, inside);
            out.push_back(std::move(large));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ScreenTextLine& a, const ScreenTextLine& b) { return a.bounds.top() < b.bounds.top(); });
    return out;
}

}  // namespace pemblo::ocr
