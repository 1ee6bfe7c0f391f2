// Draws the application's artwork: the brand mark, the badge's mascot (body and wing), the
// story illustration's folder (plate, sparkle sheet, rose, scarf and fox sheets, layout) and
// the frames of the corner illustration. Run through scripts/make-artwork, which also turns
// the corner frames into an animated WebP.
//
//     MakeArtwork <images folder> <corner frames folder>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// A QImage made from a size starts with undefined pixels, so the fill is what makes each picture
// begin empty. The drawing functions rely on it: whatever they leave unpainted stays transparent.
QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The default quality of -1 leaves the writer's own setting alone, as the PNG files do; the WebP
// sheets pass 100. A failure is reported here with its path and reason, so callers need only pass
// the result on.
bool save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    QImageWriter writer(path, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

// MARK: brand mark and mascot (template images: only alpha counts)

QImage brandMark() {
    const int s = 64;
    QImage image = canvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Four corner brackets of a viewfinder...
    const double a = 7, b = 57, l = 14;
    // Each entry is a corner followed by the direction that leads inwards from it. The first draws
    // (7, 21) to (7, 7) to (21, 7). The 6 wide pen reaches 3 beyond the corner points, which
    // leaves a margin of 4 on each side of the 64 pixel frame.
    for (auto [x, y, dx, dy] : {std::array{a, a, 1.0, 1.0}, {b, a, -1.0, 1.0}, {a, b, 1.0, -1.0}, {b, b, -1.0, -1.0}}) {
        QPainterPath path;
        path.moveTo(x, y + dy * l);
        path.lineTo(x, y);
        path.lineTo(x + dx * l, y);
        p.drawPath(path);
    }
    // ...around a small bird in flight.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath bird;
    bird.moveTo(14, 34);
    bird.cubicTo(22, 22, 28, 24, 32, 32);
    bird.cubicTo(36, 24, 42, 22, 50, 34);
    bird.cubicTo(42, 30, 37, 32, 32, 40);
    bird.cubicTo(27, 32, 22, 30, 14, 34);
    p.drawPath(bird);
    // The circle spans y 38.5 to 45.5 and so overlaps the bird's lowest point at (32, 40), joining
    // both into one silhouette.
    p.drawEllipse(QPointF(32, 42), 3.5, 3.5);
    return image;
}

QImage mascotBody() {
    const int s = 64;
    QImage image = canvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // A round little bird seen from the front: body, head, two ear tufts and a tail.
    p.drawEllipse(QRectF(20, 24, 24, 28));
    p.drawEllipse(QRectF(22, 10, 20, 19));
    // Neither triangle is closed explicitly; filling a path closes each of its subpaths. Their
    // lower corners lie within the head, so only the tips stand out.
    QPainterPath tufts;
    tufts.moveTo(24, 14);
    tufts.lineTo(23, 6);
    tufts.lineTo(29, 12);
    tufts.moveTo(40, 14);
    tufts.lineTo(41, 6);
    tufts.lineTo(35, 12);
    p.drawPath(tufts);
    QPainterPath feet;
    feet.addRoundedRect(QRectF(26, 51, 4, 6), 2, 2);
    feet.addRoundedRect(QRectF(34, 51, 4, 6), 2, 2);
    p.drawPath(feet);
    // Eyes and belly are cut out, so the template shows them as holes.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // In Clear mode the brush colour has no effect: the shapes from here to the belly remove what
    // was painted before. The body and head must therefore already be drawn.
    p.drawEllipse(QPointF(28, 19), 2.6, 2.6);
    p.drawEllipse(QPointF(36, 19), 2.6, 2.6);
    QPainterPath beak;
    beak.moveTo(30.5, 23);
    beak.lineTo(33.5, 23);
    beak.lineTo(32, 26.5);
    p.drawPath(beak);
    p.drawEllipse(QRectF(26, 33, 12, 14));
    // Painting has to return to the normal mode before the inner belly is drawn, or it would clear
    // as well. The smaller ellipse lies 2.5 inside the hole on each side, so what remains open is
    // a ring.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawEllipse(QRectF(28.5, 35.5, 7, 9));
    return image;
}

// The left wing at rest; it turns about (0.453125, 0.5078125) of the frame.
QImage mascotWing() {
    const int s = 64;
    QImage image = canvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // On the 64 pixel frame this is (29, 32.5). The outline is given as offsets from it, and its
    // closing edge from (0, 4) to (0, -3) runs through the pivot, so the wing's root stays in
    // place when it turns. Moving the pivot moves the whole wing.
    const QPointF pivot(0.453125 * s, 0.5078125 * s);
    QPainterPath wing;
    wing.moveTo(pivot + QPointF(0, -3));
    wing.cubicTo(pivot + QPointF(-8, -12), pivot + QPointF(-20, -10), pivot + QPointF(-25, -2));
    wing.cubicTo(pivot + QPointF(-21, 0), pivot + QPointF(-22, 4), pivot + QPointF(-18, 5));
    wing.cubicTo(pivot + QPointF(-14, 5), pivot + QPointF(-13, 9), pivot + QPointF(-9, 9));
    wing.cubicTo(pivot + QPointF(-5, 9), pivot + QPointF(-2, 6), pivot + QPointF(0, 4));
    wing.closeSubpath();
    p.drawPath(wing);
    return image;
}

// MARK: story illustration

constexpr int plateW = 512, plateH = 108;  // aspect 128/27
// The tile rectangles are in the plate's pixels, and their sizes are also the cell sizes of the
// frame sheets. The drawing functions take width and height from them but use fixed coordinates
// inside, so a resized tile needs its drawing adapted too.
constexpr QRect roseTile(196, 18, 48, 80);
constexpr int roseColumns = 12, roseFrames = 69;
constexpr QRect scarfTile(336, 30, 64, 40);
constexpr int scarfColumns = 6, scarfFrames = 12;
constexpr QRect foxTile(454, 58, 40, 24);
constexpr int foxColumns = 4, foxFrames = 8;

// The plate and the frame functions share these colours, which keeps the fox's head the same
// orange as its body. cornerFrame() writes its colours out itself, including the same red, green
// and gold, so a change here does not reach the corner illustration.
const QColor ink(0x26, 0x2a, 0x33);
const QColor hill(0x7d, 0xa4, 0x7a);
const QColor hillDark(0x5e, 0x86, 0x5f);
const QColor roseRed(0xd9, 0x4a, 0x5a);
const QColor stem(0x3f, 0x7a, 0x4a);
const QColor scarfGold(0xe8, 0xb4, 0x3c);
const QColor foxOrange(0xe0, 0x7a, 0x36);

QImage plate() {
    QImage image = canvas(plateW, plateH);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The sky stays transparent so the sparkles behind it show; a low hill carries the figures.
    QPainterPath ground;
    ground.moveTo(0, plateH);
    ground.lineTo(0, 92);
    ground.cubicTo(90, 80, 170, 96, 260, 88);
    ground.cubicTo(340, 80, 420, 74, plateW, 86);
    ground.lineTo(plateW, plateH);
    ground.closeSubpath();
    // The hill fades out to the left, where the header's text runs under the picture.
    QLinearGradient fade(120, 0, 280, 0);
    // The gradient runs from x 120 to x 280 and keeps its end colours beyond them: nothing of the
    // hill shows left of 120, half its opacity is reached at 200, and it is solid from 280 on.
    fade.setColorAt(0, QColor(hill.red(), hill.green(), hill.blue(), 0));
    fade.setColorAt(1, hill);
    p.fillPath(ground, fade);
    QPainterPath shade;
    shade.moveTo(0, plateH);
    shade.lineTo(0, 100);
    shade.cubicTo(120, 94, 240, 104, 360, 96);
    shade.cubicTo(430, 92, 480, 94, plateW, 98);
    shade.lineTo(plateW, plateH);
    shade.closeSubpath();
    // This fade starts and ends 20 pixels further right than the lighter one, so the dark band
    // appears later: at x 220 it is at 50% while the hill behind it is at 62.5%.
    QLinearGradient fadeDark(140, 0, 300, 0);
    fadeDark.setColorAt(0, QColor(hillDark.red(), hillDark.green(), hillDark.blue(), 0));
    fadeDark.setColorAt(1, hillDark);
    p.fillPath(shade, fadeDark);
    // A small glass dome beside the rose and a post the scarf hangs from.
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
    p.setBrush(QColor(255, 255, 255, 40));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock, so this is the
    // upper half of the ellipse. Its flat base lies at the middle of the rectangle, y 85, and the
    // lower half is not drawn.
    p.drawChord(QRectF(250, 56, 34, 58), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8a, 0x6a, 0x4a));
    p.drawRoundedRect(QRectF(330, 36, 5, 50), 2, 2);
    // A crescent moon.
    QPainterPath moon;
    moon.addEllipse(QPointF(300, 22), 11, 11);
    QPainterPath bite;
    bite.addEllipse(QPointF(305, 18), 10, 10);
    p.fillPath(moon.subtracted(bite), QColor(0xf3, 0xe3, 0xa6));
    // The fox's body lying on the hill (its eye is the animated tile).
    p.setBrush(foxOrange);
    QPainterPath fox;
    // The right end of the body runs under foxTile, which covers x 454 to 494 and y 58 to 82. The
    // head from foxFrame() lands there, so moving the body means moving the tile with it.
    fox.moveTo(400, 80);
    fox.cubicTo(404, 66, 430, 62, 446, 68);
    fox.cubicTo(458, 70, 470, 74, 480, 80);
    fox.cubicTo(486, 82, 490, 84, 490, 84);
    fox.cubicTo(470, 88, 420, 90, 400, 80);
    p.drawPath(fox);
    QPainterPath tail;
    tail.moveTo(400, 80);
    tail.cubicTo(380, 70, 370, 84, 378, 88);
    tail.cubicTo(386, 90, 396, 86, 402, 84);
    p.drawPath(tail);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QPointF(377, 86), 4, 2.5);
    return image;
}

QImage starPicture(int size, double points) {
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size / 2.0);
    QRadialGradient glow(c, size / 2.0);
    glow.setColorAt(0, QColor(255, 246, 200, 200));
    glow.setColorAt(1, QColor(255, 246, 200, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, size / 2.0, size / 2.0);
    QPainterPath star;
    const int n = static_cast<int>(points);
    // The 2n corners alternate between a long and a short radius, starting straight up because of
    // the -pi / 2. With size 16 and 4 points, the tips lie 7.36 from the centre and the notches
    // 1.92, 45 degrees apart, and the first tip is at (8, 0.64).
    for (int i = 0; i < 2 * n; ++i) {
        const double r = (i % 2 == 0) ? size * 0.46 : size * 0.12;
        const double a = pi * i / n - pi / 2;
        const QPointF q = c + QPointF(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            star.moveTo(q);
        else
            star.lineTo(q);
    }
    star.closeSubpath();
    p.fillPath(star, QColor(0xff, 0xf4, 0xc8));
    return image;
}

// Four sparkle pictures side by side: 16, 12, 10 and 8 pixels.
QImage starSheet() {
    // The pictures take 46 of the 48 columns, and each smaller one is centred vertically: the 12
    // pixel star starts at y (16 - 12) / 2 = 2.
    QImage image = canvas(48, 16);
    QPainter p(&image);
    p.drawImage(0, 0, starPicture(16, 4));
    p.drawImage(16, 2, starPicture(12, 4));
    p.drawImage(28, 3, starPicture(10, 5));
    p.drawImage(38, 4, starPicture(8, 4));
    return image;
}

// These rectangles repeat the positions and sizes used in starSheet(), and layout() writes them
// out as the source areas of the sparkles. Both places must change together, or a sparkle would
// show the wrong part of the sheet.
const QRect starRects[] = {{0, 0, 16, 16}, {16, 2, 12, 12}, {28, 3, 10, 10}, {38, 4, 8, 8}};

// Rose frame i: a closed bud (0), opening through frame 68, where it is in full bloom.
QImage roseFrame(int i) {
    const int w = roseTile.width(), h = roseTile.height();
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Opening starts only after frame 20 and is complete at 68: frame 44 gives (44 - 20) / 48 =
    // 0.5.
    const double open = i == 0 ? 0.0 : std::clamp((i - 20) / 48.0, 0.0, 1.0);
    // Growth covers the whole sequence: the first 20 frames contribute up to 0.2, the opening the
    // other 0.8. Frame 44 has 0.2 + 0.4 = 0.6, which puts the head at y 22 - 2.4 = 19.6; in full
    // bloom it is at 18.
    const double growth = i == 0 ? 0.0 : std::clamp(i / 20.0, 0.0, 1.0) * 0.2 + open * 0.8;
    const QPointF head(w / 2.0, 22 - 4 * growth);
    p.setPen(QPen(stem, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(w / 2.0, h), head + QPointF(0, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(stem);
    for (int side : {-1, 1}) {
        QPainterPath leaf;
        // The side also shifts the height, so the leaves are staggered: the left one grows at y
        // 62, the right one at y 50.
        const QPointF base(w / 2.0, 56 - side * 6);
        leaf.moveTo(base);
        leaf.quadTo(base + QPointF(side * 10, -10 - 3 * open), base + QPointF(side * 14, -2));
        leaf.quadTo(base + QPointF(side * 6, 2), base);
        p.drawPath(leaf);
    }
    // Thorns.
    for (double y : {44.0, 66.0}) {
        QPainterPath thorn;
        // The base lies 1 from the stem's middle, inside its half width of 1.2, so no gap shows
        // between thorn and stem.
        thorn.moveTo(w / 2.0 + 1, y);
        thorn.lineTo(w / 2.0 + 4, y - 2);
        thorn.lineTo(w / 2.0 + 1, y - 4);
        p.drawPath(thorn);
    }
    // Sepals, then petals opening outwards from the bud.
    const double petalLen = 8 + 8 * open;
    const int petals = 5;
    for (int k = 0; k < petals; ++k) {
        // The spread is how far the outermost petals lean from the vertical, since k - 2 runs from
        // -2 to 2 and is multiplied by half of it. Closed, it is 10.5 degrees, with 5.25 between
        // neighbours; in full bloom it is 70, with 35 between them.
        const double spread = (0.15 + 0.85 * open) * 70.0;
        const double a = (-90 + (k - (petals - 1) / 2.0) * spread / 2.0) * pi / 180.0;
        QPainterPath petal;
        const QPointF tip = head + QPointF(petalLen * std::cos(a), petalLen * std::sin(a));
        // This vector is perpendicular to the petal's axis. Added for the curve out to the tip and
        // subtracted for the curve back, it gives the petal its belly on both sides, growing from
        // 3 to 7 as the rose opens.
        const QPointF n(-std::sin(a) * (3 + 4 * open), std::cos(a) * (3 + 4 * open));
        petal.moveTo(head);
        petal.quadTo(head + (tip - head) * 0.6 + n, tip);
        petal.quadTo(head + (tip - head) * 0.6 - n, head);
        QColor c = roseRed;
        // Every second petal is a little darker, as overlapping petals of one colour would merge
        // into a single shape.
        c = c.darker(100 + (k % 2) * 15);
        p.fillPath(petal, c);
    }
    p.setBrush(roseRed.darker(130));
    // Drawn after the petals, the centre hides the point where they all meet. It turns from a tall
    // oval of radii 4 and 5 into a flat one of 6 and 4.
    p.drawEllipse(head, 4 + 2 * open, 5 - open);
    p.setBrush(stem);
    QPainterPath sepal;
    sepal.moveTo(head + QPointF(-5, 3));
    sepal.quadTo(head + QPointF(0, 9), head + QPointF(5, 3));
    sepal.quadTo(head + QPointF(0, 6), head + QPointF(-5, 3));
    p.drawPath(sepal);
    return image;
}

QImage scarfFrame(int i) {
    const int w = scarfTile.width(), h = scarfTile.height();
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // One full turn is spread over the frames, so the frame after the last would equal frame 0 and
    // the loop closes without a jump.
    const double phase = 2 * pi * i / scarfFrames;
    // A long scarf tied to the post at the left, waving in the wind.
    QPainterPath top, bottom;
    const int steps = 24;
    for (int s = 0; s <= steps; ++s) {
        // Along the scarf, x runs from 2 to 60, the swing grows from 1 to 7 and the thickness
        // shrinks from 6 to 3.5. Subtracting s from the phase makes the waves travel away from the
        // post as the frames advance.
        const double x = 2 + (w - 6) * s / double(steps);
        const double amp = 1 + 6 * s / double(steps);
        const double y = 12 + amp * std::sin(phase - s * 0.5) + 4 * s / double(steps);
        const double thick = 6 - 2.5 * s / double(steps);
        if (s == 0) {
            top.moveTo(x, y - thick / 2);
            bottom.moveTo(x, y + thick / 2);
        } else {
            top.lineTo(x, y - thick / 2);
            bottom.lineTo(x, y + thick / 2);
        }
    }
    QPainterPath scarf = top;
    // The lower edge must be walked backwards, so that the connection joins the two edges at the
    // free end. Joined as built, the outline would cross over from the right end to the left one.
    const QPainterPath back = bottom.toReversed();
    scarf.connectPath(back);
    scarf.closeSubpath();
    p.fillPath(scarf, scarfGold);
    p.setPen(QPen(scarfGold.darker(125), 1));
    p.drawLine(QPointF(2, 9), QPointF(2, 15));
    return image;
}

QImage foxFrame(int i) {
    const int w = foxTile.width(), h = foxTile.height();
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The fox's head: it blinks once per loop and twitches an ear.
    const double lid = (i == 5) ? 0.9 : (i == 4 || i == 6) ? 0.5 : 0.0;
    // In frame 2 both ear tips move 2 pixels to the left while their bases stay put.
    const double ear = (i == 2) ? -2.0 : 0.0;
    p.setPen(Qt::NoPen);
    p.setBrush(foxOrange);
    QPainterPath head;
    head.moveTo(6, 20);
    head.cubicTo(6, 10, 16, 6, 24, 8);
    head.lineTo(26 + ear, 0);
    head.lineTo(30, 9);
    head.lineTo(34 + ear, 2);
    head.lineTo(35, 12);
    head.cubicTo(39, 15, 40, 19, 38, 22);
    head.cubicTo(28, 24, 14, 24, 6, 20);
    p.drawPath(head);
    p.setBrush(QColor(255, 250, 240));
    QPainterPath muzzle;
    muzzle.moveTo(24, 20);
    muzzle.cubicTo(30, 16, 36, 17, 39, 20);
    muzzle.cubicTo(34, 23, 28, 23, 24, 20);
    p.drawPath(muzzle);
    p.setBrush(ink);
    p.drawEllipse(QPointF(39, 19.5), 1.4, 1.2);
    // The eye's vertical radius follows the lid: 2.5 when open, 1.4 in frames 4 and 6, and 0.52 in
    // frame 5. The added 0.3 keeps a thin line visible when the eye is shut.
    p.drawEllipse(QPointF(28, 13), 2.2, 2.2 * (1 - lid) + 0.3);
    return image;
}

// Frames fill the sheet row by row, and the row count is rounded up: 69 frames in 12 columns need
// 80 / 12 = 6 rows, with frame 68 in column 8 of row 5, counted from 0. The cell must match the
// size of the pictures that draw returns, as nothing is scaled or clipped to it.
QImage sheet(int frames, int columns, QSize cell, QImage (*draw)(int)) {
    const int rows = (frames + columns - 1) / columns;
    QImage image = canvas(columns * cell.width(), rows * cell.height());
    QPainter p(&image);
    for (int i = 0; i < frames; ++i) p.drawImage((i % columns) * cell.width(), (i / columns) * cell.height(), draw(i));
    return image;
}

// The corners are written as left, top, right, bottom, with right and bottom just past the tile.
// QRect::right() would be one less, hence the sums: the rose gives [[196, 18, 244, 98], 12].
QJsonArray tile(const QRect& r, int columns) {
    return QJsonArray{QJsonArray{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, columns};
}

QJsonDocument layout() {
    QJsonArray sparkles;
    QRandomGenerator random(27);  // fixed seed: the same artwork on every run
    for (int k = 0; k < 22; ++k) {
        // The generator is drawn from in a fixed order, five values for each sparkle. Adding,
        // removing or reordering a draw changes the values after it, and with them the picture,
        // even though the seed stays the same.
        const QRect r = starRects[k % 4];
        // The bound excludes its upper end, so centres lie at x 150 to 499 and y 8 to 65, clear of
        // the plate's left part.
        const double cx = 150 + random.bounded(plateW - 162);
        const double cy = 8 + random.bounded(58);
        const double major = k / 22.0;
        const double majorWidth = 0.05 + random.bounded(0.08);
        // The second time lies 0.37 to 0.57 after the first and wraps round at 1: for k = 20,
        // 0.909 + 0.37 gives 0.279 before the random part is added.
        const double minor = std::fmod(major + 0.37 + random.bounded(0.2), 1.0);
        const double minorWidth = 0.04 + random.bounded(0.05);
        auto round3 = [](double v) { return std::round(v * 1000) / 1000; };
        // The values have no names in the file, so their order is the format: source rectangle,
        // centre, then both time and width pairs. A reader has to follow the same order.
        sparkles.append(QJsonArray{r.x(), r.y(), r.width(), r.height(), cx, cy, round3(major), round3(majorWidth),
                                   round3(minor), round3(minorWidth)});
    }
    QJsonObject o;
    o[QStringLiteral("rose")] = tile(roseTile, roseColumns);
    o[QStringLiteral("scarf")] = tile(scarfTile, scarfColumns);
    // Frame counts are written for the scarf and the fox, but not for the rose; a reader of the
    // layout needs the rose's 69 from elsewhere.
    o[QStringLiteral("scarfFrameCount")] = scarfFrames;
    o[QStringLiteral("fox")] = tile(foxTile, foxColumns);
    o[QStringLiteral("foxFrameCount")] = foxFrames;
    o[QStringLiteral("sparkles")] = sparkles;
    return QJsonDocument(o);
}

// MARK: corner illustration

constexpr int cornerSize = 156, cornerFrames = 24;

QImage cornerFrame(int i) {
    QImage image = canvas(cornerSize, cornerSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double phase = 2 * pi * i / cornerFrames;
    // Twinkling stars around a small planet.
    for (int k = 0; k < 7; ++k) {
        // The remainders scatter the stars without a random generator, so they stay in place from
        // frame to frame: k = 4 gives (18 + 24, 14 + 42) = (42, 56).
        const QPointF c(18 + (k * 37) % 124, 14 + (k * 23) % 50);
        // The offset by k makes the stars peak at different frames. Opacity then stays between 0.3
        // and 1, so none vanishes entirely.
        const double twinkle = 0.5 + 0.5 * std::sin(phase + k * 1.7);
        p.setOpacity(0.3 + 0.7 * twinkle);
        const QImage star = starPicture(8 + (k % 3) * 2, 4);
        p.drawImage(c - QPointF(star.width() / 2.0, star.height() / 2.0), star);
    }
    // The painter keeps the last star's opacity, which would otherwise make the planet and the
    // figure translucent and flickering.
    p.setOpacity(1);
    const QPointF planet(78, 118);
    QRadialGradient g(planet + QPointF(-10, -12), 44);
    g.setColorAt(0, QColor(0xf2, 0xc9, 0x7d));
    g.setColorAt(1, QColor(0xc9, 0x8b, 0x4e));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(planet, 38, 38);
    p.setBrush(QColor(0xb0, 0x74, 0x40, 160));
    p.drawEllipse(planet + QPointF(14, 10), 6, 4);
    p.drawEllipse(planet + QPointF(-18, 18), 4, 3);
    // A small figure standing on top, the scarf waving behind.
    const QPointF feet(70, 81);
    // The feet rest on the planet's edge: 8 left of its centre, a circle of radius 38 has its top
    // at about y 80.9. The figure's parts are placed relative to this point, so it can be moved as
    // a whole.
    p.setBrush(QColor(0x5b, 0x8c, 0x5a));
    p.drawRoundedRect(QRectF(feet.x() - 7, feet.y() - 24, 14, 22), 5, 5);
    p.setBrush(QColor(0xf7, 0xe1, 0xc4));
    p.drawEllipse(feet + QPointF(0, -31), 7, 7);
    p.setBrush(QColor(0xf1, 0xc2, 0x3a));
    p.drawEllipse(feet + QPointF(0, -37), 7.5, 4);
    p.setBrush(QColor(0x3a, 0x5c, 0x3b));
    p.drawRect(QRectF(feet.x() - 5, feet.y() - 3, 4, 4));
    p.drawRect(QRectF(feet.x() + 1, feet.y() - 3, 4, 4));
    QPainterPath scarf;
    const QPointF neck = feet + QPointF(4, -24);
    scarf.moveTo(neck);
    // The outline goes out along the upper edge and returns along the lower one with the same
    // wave, so the scarf sways without changing thickness. The factor s / 10 holds it still at the
    // neck, and the doubled phase gives two whole waves per loop, which still closes cleanly.
    for (int s = 1; s <= 10; ++s)
        scarf.lineTo(neck + QPointF(3.2 * s, -2 + 3 * std::sin(phase * 2 - s * 0.6) * s / 10.0));
    for (int s = 10; s >= 0; --s)
        scarf.lineTo(neck + QPointF(3.2 * s, 2.5 - 1.2 * s / 10.0 + 3 * std::sin(phase * 2 - s * 0.6) * s / 10.0));
    scarf.closeSubpath();
    p.fillPath(scarf, QColor(0xe8, 0xb4, 0x3c));
    // A rose on the planet's far side, nodding.
    const QPointF rose(104, 88 + std::sin(phase) * 0.8);
    p.setPen(QPen(QColor(0x3f, 0x7a, 0x4a), 2));
    // The stem's foot is fixed inside the planet's disc; only the upper end follows the rose's
    // movement of 0.8 up and down.
    p.drawLine(QPointF(100, 92), rose);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x4a, 0x5a));
    p.drawEllipse(rose, 4.5, 4);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while the application object is constructed, so this must come first.
    // With the offscreen platform the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The arguments are counted after the application object has removed the options that Qt
    // itself understands.
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeArtwork <images folder> <corner frames folder>\n");
        return 2;
    }
    const QDir images(QString::fromLocal8Bit(argv[1]));
    const QDir frames(QString::fromLocal8Bit(argv[2]));
    // mkpath creates missing parents and succeeds on existing folders, so this makes both output
    // folders as well as the subfolder.
    if (!images.mkpath(QStringLiteral("rose-scarf-fox")) || !frames.mkpath(QStringLiteral("."))) return 1;
    auto at = [&](const QString& name) { return images.filePath(name); };

    // The chain stops at the first file that fails, and later pictures are then not even drawn.
    // Files already written stay, and the exit code becomes 1.
    bool ok = save(brandMark(), at(QStringLiteral("OrvaneMark.png")), "png") &&
              save(mascotBody(), at(QStringLiteral("OrvaneBody.png")), "png") &&
              save(mascotWing(), at(QStringLiteral("OrvaneWing.png")), "png") &&
              save(plate(), at(QStringLiteral("rose-scarf-fox/plate.png")), "png") &&
              save(starSheet(), at(QStringLiteral("rose-scarf-fox/stars.png")), "png") &&
              save(sheet(roseFrames, roseColumns, roseTile.size(), roseFrame),
                   at(QStringLiteral("rose-scarf-fox/rose.webp")), "webp", 100) &&
              save(sheet(scarfFrames, scarfColumns, scarfTile.size(), scarfFrame),
                   at(QStringLiteral("rose-scarf-fox/scarf.webp")), "webp", 100) &&
              save(sheet(foxFrames, foxColumns, foxTile.size(), foxFrame),
                   at(QStringLiteral("rose-scarf-fox/foxeye.webp")), "webp", 100);
    QFile json(at(QStringLiteral("rose-scarf-fox/layout.json")));
    ok = ok && json.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         json.write(layout().toJson(QJsonDocument::Indented)) > 0;
    // The numbers are padded to two digits, corner-00.png to corner-23.png, so that sorting by
    // name gives the order of the animation.
    for (int i = 0; ok && i < cornerFrames; ++i)
        ok = save(cornerFrame(i), frames.filePath(QStringLiteral("corner-%1.png").arg(i, 2, 10, QLatin1Char('0'))),
                  "png");
    return ok ? 0 : 1;
}
