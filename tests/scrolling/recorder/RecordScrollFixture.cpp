// Records the scrolling fixtures: frames of a real scrolling window, taken through the
// screen-capture service's stream exactly as a scrolling capture takes them.
//
//   RecordScrollFixture reference OUT.png WIDTH HEIGHT
//       draws the tall reference page that the viewer shows
//   RecordScrollFixture view IMAGE X Y WIDTH HEIGHT [bottom]
//       shows IMAGE in a frameless viewport at X,Y (X11 coordinates) that scrolls 60 pixels a
//       wheel click; "bottom" starts it scrolled to the end
//   RecordScrollFixture record DIR X Y WIDTH HEIGHT CLICKS BUTTON
//       streams the region and writes every complete frame to DIR/frame-NNN.png while it
//       sends CLICKS wheel clicks (xdotool button 4 = up, 5 = down) over the region
//   RecordScrollFixture still OUT.png X Y WIDTH HEIGHT
//       one still image of the region
//
// tests/scrolling/recorder/record-fixtures runs it all inside an X server of its own.

#include "main/capture/CaptureArea.h"
#include "main/capture/CompleteScreenFrame.h"
#include "main/capture/DesktopCapture.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/Screens.h"
#include "platform/core/SerialQueue.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <future>
#include <random>

using namespace pemblo;

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

QImage referencePage(int width, int height) {
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 247));
    std::mt19937 rng(2026);
    auto pick = [&rng](int lo, int hi) {
        return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    };
    QPainter p(&page);
    QFont font;
    font.setPixelSize(13);
    p.setFont(font);
    int y = 8;
    int item = 1;
    while (y < height - 8) {
        if (pick(0, 3) == 0) {  // a coloured card with a caption
            const int h = pick(30, 70);
            p.fillRect(QRect(pick(4, 40), y, pick(width / 3, width - 50), h),
                       QColor(pick(60, 230), pick(60, 230), pick(60, 230)));
            p.setPen(Qt::black);
            p.drawText(QRect(10, y + 4, width - 20, 18), Qt::AlignLeft, QStringLiteral("Card %1").arg(item++));
            y += h + pick(6, 14);
        } else {  // a line of text
            QString line = QStringLiteral("%1. ").arg(item++);
            const int words = pick(3, 9);
            for (int w = 0; w < words; ++w) {
                const int letters = pick(2, 8);
                for (int l = 0; l < letters; ++l) line += QChar(static_cast<char16_t>(u'a' + pick(0, 25)));
                line += QLatin1Char(' ');
            }
            p.setPen(QColor(pick(0, 90), pick(0, 90), pick(0, 120)));
            p.drawText(QRect(8, y, width - 16, 18), Qt::AlignLeft, line);
            y += 18 + pick(0, 6);
        }
    }
    return page;
}

std::optional<CaptureArea> areaFor(const QRect& x11Rect) {
    const auto screens = Screens::shared().screens();
    if (screens.empty()) return std::nullopt;
    const ScreenInfo& screen = screens.front();
    return CaptureArea(screen.displayID, screen.frame, Screens::shared().desktopFromQt(QRectF(x11Rect)));
}

class FrameWriter final : public StreamOutput {
public:
    explicit FrameWriter(QString dir) : dir_(std::move(dir)) {}
    void stream(ScreenStream&, const StreamSample& sample, StreamOutputType type) override {
        if (type != StreamOutputType::screen || !isCompleteScreenFrame(sample)) return;
        const QString path = QStringLiteral("%1/frame-%2.png").arg(dir_).arg(count_, 3, 10, QLatin1Char('0'));
        if (sample.image.save(path)) ++count_;
    }
    int count() const { return count_; }

private:
    QString dir_;
    std::atomic<int> count_{0};
};

int record(const QStringList& args) {
    if (args.size() < 8) return fail(QStringLiteral("record DIR X Y WIDTH HEIGHT CLICKS BUTTON"));
    const QString& dir = args[1];
    const QRect rect(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    const int clicks = args[6].toInt();
    const QString& button = args[7];
    QDir().mkpath(dir);
    const auto area = areaFor(rect);
    if (!area) return fail(QStringLiteral("no screen"));
    auto input = DesktopCapture::input(*area);
    if (!input) return fail(input.error().description());

    SerialQueue queue(QStringLiteral("com.quorvex.long"));
    auto writer = std::make_shared<FrameWriter>(dir);
    auto stream = ScreenCapture::shared().makeStream(input->filter, input->configuration, {});
    if (auto added = stream->addStreamOutput(writer, StreamOutputType::screen, &queue); !added)
        return fail(added.error().description());
    auto wait = [&](auto call) {
        std::promise<std::optional<Error>> done;
        call([&done](std::optional<Error> e) { done.set_value(std::move(e)); });
        return done.get_future().get();
    };
    if (auto e = wait([&](Completion c) { stream->startCapture(std::move(c)); })) return fail(e->description());
    QThread::msleep(700);
    const QString x = QString::number(rect.center().x()), y = QString::number(rect.center().y());
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), x, y});
    QThread::msleep(300);
    for (int i = 0; i < clicks; ++i) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), button});
        QThread::msleep(450);
    }
    QThread::msleep(500);
    wait([&](Completion c) { stream->stopCapture(std::move(c)); });
    queue.sync([] {});
    std::printf("%d frames in %s\n", writer->count(), qPrintable(dir));
    return 0;
}

int still(const QStringList& args) {
    if (args.size() < 6) return fail(QStringLiteral("still OUT.png X Y WIDTH HEIGHT"));
    const auto area = areaFor(QRect(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt()));
    if (!area) return fail(QStringLiteral("no screen"));
    auto image = DesktopCapture::still(*area);
    if (!image) return fail(image.error().description());
    return image->save(args[1]) ? 0 : fail(QStringLiteral("cannot write ") + args[1]);
}

int view(QApplication& app, const QStringList& args) {
    if (args.size() < 6) return fail(QStringLiteral("view IMAGE X Y WIDTH HEIGHT [bottom]"));
    const QImage image(args[1]);
    if (image.isNull()) return fail(QStringLiteral("cannot read ") + args[1]);
    QScrollArea area;
    // Placed exactly where asked, with or without a window manager.
    area.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(image.size());
    area.setWidget(label);
    area.verticalScrollBar()->setSingleStep(20);  // three lines a click: 60 pixels
    area.setGeometry(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    area.show();
    if (args.size() > 6 && args[6] == QStringLiteral("bottom"))
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QStringLiteral("reference")) {
        if (args.size() < 4) return fail(QStringLiteral("reference OUT.png WIDTH HEIGHT"));
        return referencePage(args[2].toInt(), args[3].toInt()).save(args[1]) ? 0 : fail(QStringLiteral("cannot write"));
    }
    if (mode == QStringLiteral("view")) return view(app, args);
    if (mode == QStringLiteral("record")) return record(args);
    if (mode == QStringLiteral("still")) return still(args);
    return fail(QStringLiteral("usage: reference | view | record | still (see the source)"));
}
