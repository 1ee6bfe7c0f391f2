// The counted screen changes of bench/compare-x11grab: a strip along the bottom-left corner of
// the screen that shows a new frame number 30 times a second on the host clock, as 16 bits and
// their complements in 20x20 blocks (black is 1). Each number it shows is written to a file, so
// a recording tells which of the screen's changes it kept. Runs until it is killed.
//
//   FrameCounterBench FILE

#include "platform/core/HostClock.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace pemblo;

namespace {

constexpr int bits = 16;
constexpr int block = 20;
constexpr std::int64_t interval = HostClock::nanosPerSecond / 30;

class Strip final : public QWidget {
public:
    explicit Strip(const QString& log)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), log_(log) {
        log_.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(screen.left(), screen.bottom() + 1 - block, 2 * bits * block, block);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        start_ = HostClock::now();
    }
    void tick() {
        const std::int64_t now = HostClock::now();
        const std::int64_t k = (now - start_) / interval;
        if (k != shown_) {
            shown_ = k;
            raise();
            repaint();
            log_.write(QByteArray::number(k) + '\n');
            log_.flush();
        }
        // Just after the next frame's start.
        timer_.start(static_cast<int>(((k + 1) * interval - (now - start_)) / 1'000'000 + 1));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int i = 0; i < bits; ++i) {
            const bool one = (shown_ >> i) & 1;
            p.fillRect(QRect(i * block, 0, block, block), one ? Qt::black : Qt::white);
            p.fillRect(QRect((bits + i) * block, 0, block, block), one ? Qt::white : Qt::black);
        }
    }

private:
    QFile log_;
    QTimer timer_;
    std::int64_t start_ = 0;
    std::int64_t shown_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    Strip strip(QString::fromLocal8Bit(argv[1]));
    strip.show();
    strip.tick();
    return app.exec();
}
