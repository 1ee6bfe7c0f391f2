// Screen recordings made as a user makes them: Ctrl+Alt+3 (or 4), a region dragged over an
// animated window, Return, a few seconds, Ctrl+Alt+0, the save dialog answered; the saved
// movie is then read back with ffprobe and decoded.

#include "main/editor/MarkButtonStyle.h"
#include "main/editor/MarkToolbar.h"
#include "main/marks/MarkDocument.h"
#include "main/recording/RecordingControls.h"
#include "main/recording/RecordingPanelModel.h"
#include "main/style/GlassButton.h"
#include "main/style/PopoverWindow.h"
#include "platform/windows/Compositor.h"
#include "tests/SmallFilesystem.h"
#include "tests/TempHome.h"
#include "tests/movie/MovieProbe.h"
#include "tests/shell/ShellSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QLocalServer>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <cmath>
#include <cstdlib>

using namespace pemblo;
using pemblo::test::RunningApp;
using pemblo::test::TempHome;
using pemblo::test::waitUntil;
using pemblo::test::xdotool;

namespace {

QString n(int v) { return QString::number(v); }

QString window(const QString& title) {
    return pemblo::test::firstLine(xdotool({"search", "--onlyvisible", "--name", title}).out);
}

// A window of another program stands in for an animated page: its colour steps every 100 ms.
class Animated : public QWidget {
public:
    explicit Animated(const QRect& at) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setGeometry(at);
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++step_;
            update();
        });
        timer_.start(100);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Greens and blues only, never near the colour of a mark.
        p.fillRect(rect(), QColor::fromHsv(90 + (step_ * 37) % 150, 200, 60 + (step_ * 53) % 180));
        p.fillRect(QRect(20 + (step_ * 15) % std::max(1, width() - 60), 20, 40, 40), Qt::white);
    }

private:
    QTimer timer_;
    int step_ = 0;
};

// Where the mark toggle and the box tool lie in the marked recording's panel, laid out by the
// same view here.
struct MarkedPanel {
    QPoint toggle;
    QPoint box;
    QPoint text;
};
MarkedPanel markedPanel() {
    RecordingPanelModel model;
    MarkDocument document(QSizeF(100, 100));
    RecordingControls view(model, document, true, {}, {});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    view.layout()->activate();
    QWidget* box = view.toolbar()->toolButton(MarkTool::box);
    QWidget* text = view.toolbar()->toolButton(MarkTool::text);
    return {view.toggleButton()->mapTo(&view, view.toggleButton()->rect().center()),
            box->mapTo(&view, box->rect().center()), text->mapTo(&view, text->rect().center())};
}

bool nearColour(QRgb p, QRgb q, int tolerance) {
    return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
           std::abs(qBlue(p) - qBlue(q)) <= tolerance;
}

QJsonObject ffprobe(const QString& path) {
    const auto r = pemblo::test::run(QStringLiteral("ffprobe"),
                                     {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    return QJsonDocument::fromJson(r.out).object();
}

double rate(const QString& fraction) {
    const QStringList parts = fraction.split('/');
    return parts.size() == 2 && parts[1].toDouble() != 0 ? parts[0].toDouble() / parts[1].toDouble() : 0;
}

// Drags out `region` on the open selection overlay and takes it with Return. The overlay holds
// the keyboard, so the Return comes to it after the release.
void chooseRegion(const RunningApp& app, const QRect& region) {
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows(1920, 1080) >= 1 && !pemblo::test::keyboardFree(); }, 5000));
    xdotool({"mousemove", n(region.left()), n(region.top()), "mousedown", "1"});
    xdotool({"mousemove", n(region.center().x()), n(region.center().y())});
    xdotool({"mousemove", n(region.left() + region.width()), n(region.top() + region.height()), "mouseup", "1"});
    xdotool({"key", "Return"});
}

// Answers the save dialog with Return (the proposed name in the works folder) and returns the
// movie that appears there.
QString saveFromDialog(const TempHome& home) {
    QString dialog;
    if (!waitUntil([&] { return !(dialog = window(QStringLiteral("MP4"))).isEmpty(); }, 15000)) return {};
    // Pressed and released on the focused dialog: `key --window` sends the release to a window
    // that closed on the press, and the server would keep Return down for every later test.
    xdotool({"windowactivate", "--sync", dialog});
    xdotool({"key", "Return"});
    const QString works = home.path() + QStringLiteral("/.local/share/Pemblo/作品");
    QStringList movies;
    waitUntil(
        [&] {
            movies = QDir(works).entryList({QStringLiteral("*.mp4")}, QDir::Files);
            return !movies.isEmpty();
        },
        10000);
    return movies.isEmpty() ? QString() : works + QLatin1Char('/') + movies.front();
}

// Starts a recording of `region` with the hot key `key` in a running application and lets it
// run `ms` once its panel is up.
void startRecording(const RunningApp& app, const QRect& region, int ms, const char* key = "ctrl+alt+3") {
    xdotool({"key", key});
    chooseRegion(app, region);
    ASSERT_TRUE(waitUntil([&] { return !window(QStringLiteral("^录制中$")).isEmpty(); }, 8000));
    QTest::qWait(ms);
}

// Activates the window and presses `key` in it, as a user at the keyboard does.
void pressIn(const QString& window, const char* key) {
    xdotool({"windowactivate", "--sync", window});
    QTest::qWait(300);
    xdotool({"key", key});
}

// How many alerts the application shows from now on, each answered with Return; stops when
// none comes for `quietMs`.
int answerAlerts(const QString& home, int firstMs, int quietMs) {
    for (int count = 0, wait = firstMs;; ++count, wait = quietMs) {
        QString alert;
        const bool came = waitUntil(
            [&] {
                const QStringList ids =
                    QString::fromUtf8(xdotool({"search", "--onlyvisible", "--name", "^Pemblo$"}).out)
                        .split('\n', Qt::SkipEmptyParts);
                for (const QString& id : ids)
                    if (id != home) alert = id;
                return !alert.isEmpty();
            },
            wait);
        if (!came) return count;
        pressIn(alert, "Return");
        waitUntil(
            [&] {
                return !xdotool({"search", "--onlyvisible", "--name", "^Pemblo$"}).out.contains(alert.toUtf8());
            },
            3000);
    }
}

// Moves the pointer to `at` and waits until a window of the application is under it there: the
// mark overlay takes the pointer once marking is on (before, clicks go through it).
bool marksTakePointer(const RunningApp& app, QPoint at) {
    xdotool({"mousemove", n(at.x()), n(at.y())});
    return waitUntil(
        [&] {
            const QString under = QString::fromUtf8(xdotool({"getmouselocation", "--shell"}).out)
                                      .section("WINDOW=", 1)
                                      .section('\n', 0, 0);
            return !under.isEmpty() &&
                   QString::fromUtf8(xdotool({"search", "--pid", app.pid(), ""}).out).split('\n').contains(under);
        },
        5000);
}

// The system-audio preference on, as the home window's switch leaves it.
bool recordSystemAudio(const TempHome& home) {
    QDir(home.path()).mkpath(QStringLiteral(".config/Pemblo"));
    QFile settings(home.path() + QStringLiteral("/.config/Pemblo/Pemblo.conf"));
    return settings.open(QIODevice::WriteOnly) && settings.write("[General]\nsystemAudio=true\n") > 0;
}

QStringList worksMovies(const TempHome& home) {
    const QString works = home.path() + QStringLiteral("/.local/share/Pemblo/作品");
    QStringList found;
    for (const QString& name : QDir(works).entryList({QStringLiteral("*.mp4")}, QDir::Files))
        found << works + '/' + name;
    return found;
}

}  // namespace

TEST(RecordingX11, PlainRecordingFromTheHotKeyToASavedMovie) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    Animated client(QRect(300, 200, 420, 255));
    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());

    const QRect region(310, 210, 400, 240);
    startRecording(app, region, 0);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(3000);
    xdotool({"key", "ctrl+alt+0"});
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    const QString movie = saveFromDialog(home);
    ASSERT_FALSE(movie.isEmpty());

    const QJsonObject probed = ffprobe(movie);
    const QJsonArray streams = probed.value("streams").toArray();
    ASSERT_EQ(streams.size(), 1);  // no sound without the preference
    const QJsonObject video = streams[0].toObject();
    EXPECT_EQ(video.value("codec_name").toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value("width").toInt(), region.width());
    EXPECT_EQ(video.value("height").toInt(), region.height());
    const double fps = rate(video.value("r_frame_rate").toString());
    EXPECT_NEAR(fps, 30, 0.01);
    EXPECT_NEAR(rate(video.value("avg_frame_rate").toString()), fps, 0.05);
    const double duration = probed.value("format").toObject().value("duration").toString().toDouble();
    EXPECT_NEAR(duration, seconds, 0.3);

    const pemblo::test::ProbedMovie boxes = pemblo::test::probeMovie(movie);
    const auto moov = std::find(boxes.boxes.begin(), boxes.boxes.end(), "moov");
    const auto mdat = std::find(boxes.boxes.begin(), boxes.boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.boxes.end());
    EXPECT_LT(moov - boxes.boxes.begin(), mdat - boxes.boxes.begin());  // faststart
    // The picture follows the client: many different values at one pixel of it.
    const auto luma = pemblo::test::decodeVideoLuma(movie, QPoint(200, 120));
    std::set<int> values;
    for (const auto& s : luma) values.insert(s.luma / 4);
    EXPECT_GE(values.size(), 8u);
    // The staged file is gone; the works folder holds just the movie.
    EXPECT_TRUE(QDir(QFileInfo(movie).absolutePath())
                    .entryList({QStringLiteral(".recording-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// Without a compositing manager the desktop's own background is recorded as it changes: the
// root turned red during the recording is red in the frames after the change.
TEST(RecordingX11, ARootBackgroundChangedDuringTheRecordingIsInTheLaterFrames) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    if (Compositor::running()) GTEST_SKIP() << "the compositing manager paints the desktop itself";
    const auto setRoot = [](const char* colour) {
        pemblo::test::run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QString::fromLatin1(colour)});
    };
    struct Reset {
        std::function<void(const char*)> set;
        ~Reset() { set("black"); }
    } reset{setRoot};
    setRoot("#204080");
    TempHome home;
    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());
    QTest::qWait(300);

    // Bare desktop, left of the home window.
    const QRect region(60, 120, 240, 160);
    startRecording(app, region, 1000);
    setRoot("red");
    // Red on the screen before the recording gets its time to take it in.
    const QRect probe(region.center(), QSize(1, 1));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shown = pemblo::test::rootPixels(probe);
            return !shown.isNull() && nearColour(shown.pixel(0, 0), 0xFF0000, 0);
        },
        5000));
    QTest::qWait(1000);
    xdotool({"key", "ctrl+alt+0"});
    const QString movie = saveFromDialog(home);
    ASSERT_FALSE(movie.isEmpty());
    QTest::qWait(300);

    const std::vector<QImage> frames = pemblo::test::decodeVideoFrames(movie);
    ASSERT_GE(frames.size(), 40u);
    const QPoint middle(region.width() / 2, region.height() / 2);
    EXPECT_TRUE(nearColour(frames.front().pixel(middle), 0x204080, 12)) << std::hex << frames.front().pixel(middle);
    EXPECT_TRUE(nearColour(frames.back().pixel(middle), 0xFF0000, 12)) << std::hex << frames.back().pixel(middle);
}

TEST(RecordingX11, MarkedRecordingBurnsABoxDrawnOnTheScreenIntoLaterFrames) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    Animated client(QRect(300, 200, 420, 255));
    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());

    const QRect region(310, 210, 400, 240);
    startRecording(app, region, 1000, "ctrl+alt+4");
    const QString panel = window(QStringLiteral("^录制中$"));
    const MarkedPanel places = markedPanel();
    xdotool({"mousemove", "--window", panel, n(places.box.x()), n(places.box.y()), "click", "1"});
    xdotool({"mousemove", "--window", panel, n(places.toggle.x()), n(places.toggle.y()), "click", "1"});
    ASSERT_TRUE(marksTakePointer(app, region.topLeft() + QPoint(60, 60)));
    // A box from (60, 60) to (200, 160) of the region.
    xdotool({"mousemove", n(region.x() + 60), n(region.y() + 60), "mousedown", "1"});
    for (int i = 1; i <= 5; ++i) xdotool({"mousemove", n(region.x() + 60 + 28 * i), n(region.y() + 60 + 20 * i)});
    xdotool({"mouseup", "1"});
    QTest::qWait(1200);

    xdotool({"key", "ctrl+alt+0"});
    const QString movie = saveFromDialog(home);
    ASSERT_FALSE(movie.isEmpty());

    const std::vector<QImage> frames = pemblo::test::decodeVideoFrames(movie);
    ASSERT_GE(frames.size(), 60u);
    // Points on the box's left and top edges, in the video.
    const std::vector<QPoint> edge{{60, 90}, {60, 130}, {100, 60}, {160, 60}};
    auto hasBox = [&](const QImage& frame) {
        for (const QPoint& p : edge)
            if (!nearColour(frame.pixel(p), 0xF74557, 40)) return false;
        return true;
    };
    EXPECT_FALSE(hasBox(frames.front()));
    EXPECT_FALSE(hasBox(frames[15]));
    EXPECT_TRUE(hasBox(frames.back()));
    EXPECT_TRUE(hasBox(frames[frames.size() - 10]));
}

TEST(RecordingX11, TextTypedOnTheScreenIsBurntIntoLaterFrames) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    Animated client(QRect(300, 200, 420, 255));
    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());

    const QRect region(310, 210, 400, 240);
    startRecording(app, region, 800, "ctrl+alt+4");
    const QString panel = window(QStringLiteral("^录制中$"));
    const MarkedPanel places = markedPanel();
    xdotool({"mousemove", "--window", panel, n(places.text.x()), n(places.text.y()), "click", "1"});
    xdotool({"mousemove", "--window", panel, n(places.toggle.x()), n(places.toggle.y()), "click", "1"});
    ASSERT_TRUE(marksTakePointer(app, region.topLeft() + QPoint(40, 40)));
    // A click opens the text field on the overlay, which then holds the keyboard; the keys typed
    // reach it.
    xdotool({"click", "1"});
    ASSERT_TRUE(waitUntil([] { return !pemblo::test::keyboardFree(); }, 5000));
    xdotool({"type", "--delay", "30", "WWWWWW"});
    xdotool({"key", "Return"});
    QTest::qWait(1200);

    xdotool({"key", "ctrl+alt+0"});
    const QString movie = saveFromDialog(home);
    ASSERT_FALSE(movie.isEmpty());
    const std::vector<QImage> frames = pemblo::test::decodeVideoFrames(movie);
    ASSERT_GE(frames.size(), 40u);
    // The text's own colour in the band where it was typed.
    auto textPixels = [](const QImage& frame) {
        int count = 0;
        for (int y = 40; y < 80; ++y)
            for (int x = 40; x < 240; ++x)
                if (nearColour(frame.pixel(x, y), 0xF74557, 50)) ++count;
        return count;
    };
    EXPECT_LT(textPixels(frames.front()), 5);
    EXPECT_GT(textPixels(frames.back()), 60);
}

TEST(RecordingX11, EndedFromOutsideTheRecordingIsKeptAsAMovie) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    const QRect region(310, 210, 320, 200);
    struct Row {
        const char* how;
        QStringList command;  // %1: the pid, %2: the panel's window
    };
    std::vector<Row> rows{Row{"SIGTERM", {"kill", "-TERM", "%1"}}, Row{"SIGHUP", {"kill", "-HUP", "%1"}}};
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the exit that Qt takes on a lost X connection does not get as far
    // as finishing the movie; the plain build checks this case.
    rows.push_back(Row{"lost X connection", {"xkill", "-id", "%2"}});
#endif
    for (const Row& r : rows) {
        TempHome home;
        Animated client(QRect(300, 200, 420, 215));
        RunningApp app;
        ASSERT_FALSE(app.waitForHome().isEmpty()) << r.how;
        startRecording(app, region, 2000);
        QStringList args = r.command.mid(1);
        for (QString& a : args) a.replace("%1", app.pid()).replace("%2", window(QStringLiteral("^录制中$")));
        pemblo::test::run(r.command.front(), args);
        ASSERT_TRUE(waitUntil([&] { return !app.running(); }, 10000)) << r.how;
        const QStringList movies = worksMovies(home);
        ASSERT_EQ(movies.size(), 1) << r.how;
        const pemblo::test::ProbedMovie movie = pemblo::test::probeMovie(movies.front());
        ASSERT_TRUE(movie.video.has_value()) << r.how;
        EXPECT_NEAR(movie.duration, 2.0, 0.6) << r.how;
        EXPECT_EQ(movie.boxes.front(), "ftyp");
        EXPECT_LT(std::find(movie.boxes.begin(), movie.boxes.end(), "moov") - movie.boxes.begin(),
                  std::find(movie.boxes.begin(), movie.boxes.end(), "mdat") - movie.boxes.begin())
            << r.how;
    }
}

TEST(RecordingX11, RecordingLeftByACrashIsPlacedAtTheNextStart) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    Animated client(QRect(300, 200, 420, 215));
    QDateTime began;
    {
        RunningApp app;
        ASSERT_FALSE(app.waitForHome().isEmpty());
        began = QDateTime::currentDateTime();
        startRecording(app, QRect(310, 210, 320, 200), 2500);
        pemblo::test::run("kill", {"-KILL", app.pid()});
        ASSERT_TRUE(waitUntil([&] { return !app.running(); }, 5000));
    }
    EXPECT_TRUE(worksMovies(home).isEmpty());
    QTest::qWait(2500);  // the next start comes later
    RunningApp again;
    ASSERT_FALSE(again.waitForHome().isEmpty());
    const QStringList movies = worksMovies(home);
    ASSERT_EQ(movies.size(), 1);
    const pemblo::test::ProbedMovie movie = pemblo::test::probeMovie(movies.front());
    ASSERT_TRUE(movie.video.has_value());
    EXPECT_GT(movie.duration, 1.0);
    // Named by the time the recording began, not the time of the next start.
    const QString name = QFileInfo(movies.front()).completeBaseName();
    const QDateTime named = QDateTime::fromString(name.section(' ', 1, 2), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    ASSERT_TRUE(named.isValid()) << name.toStdString();
    EXPECT_LE(std::abs(named.secsTo(began)), 2) << name.toStdString() << " began " << began.toString().toStdString();
    const QString works = QFileInfo(movies.front()).absolutePath();
    EXPECT_TRUE(QDir(works).entryList({QStringLiteral(".recording-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(RecordingX11, SystemAudioRecordsTheToneThatPlays) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    // The preference on, as the home window's switch leaves it.
    ASSERT_TRUE(recordSystemAudio(home));
    // Eight seconds of a 440 Hz tone at half scale on the default output (the null sink).
    const QString tone = home.path() + QStringLiteral("/tone.wav");
    {
        const int rate = 48000, seconds = 8, frames = rate * seconds;
        QByteArray pcm(frames * 4, Qt::Uninitialized);
        auto* samples = reinterpret_cast<qint16*>(pcm.data());
        for (int i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<qint16>(16000 * std::sin(2 * M_PI * 440 * i / rate));
        auto le32 = [](QByteArray& b, quint32 v) {
            for (int k = 0; k < 4; ++k) b.append(char((v >> (8 * k)) & 0xff));
        };
        auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
        QByteArray wav("RIFF");
        le32(wav, 36 + pcm.size());
        wav.append("WAVEfmt ");
        le32(wav, 16);
        le16(wav, 1);
        le16(wav, 2);
        le32(wav, rate);
        le32(wav, rate * 4);
        le16(wav, 4);
        le16(wav, 16);
        wav.append("data");
        le32(wav, pcm.size());
        wav.append(pcm);
        QFile file(tone);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }
    Animated client(QRect(300, 200, 420, 215));
    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());
    pemblo::test::Program player(QStringLiteral("paplay"), {tone});
    ASSERT_TRUE(player.started());
    // The null sink's monitor starts late: record long enough to have a good stretch of sound.
    startRecording(app, QRect(310, 210, 320, 200), 4500);
    xdotool({"key", "ctrl+alt+0"});
    const QString movie = saveFromDialog(home);
    ASSERT_FALSE(movie.isEmpty());

    const QJsonArray streams = ffprobe(movie).value("streams").toArray();
    ASSERT_EQ(streams.size(), 2);
    QStringList codecs;
    for (const QJsonValue s : streams) codecs << s.toObject().value("codec_name").toString();
    EXPECT_TRUE(codecs.contains(QStringLiteral("aac"))) << codecs.join(',').toStdString();
    const pemblo::test::DecodedAudio audio = pemblo::test::decodeAudio(movie);
    ASSERT_GT(audio.sampleRate, 0);
    // The last two seconds carry the tone: loud, not silence.
    const std::size_t tail = static_cast<std::size_t>(audio.sampleRate) * 2;
    ASSERT_GT(audio.channel0.size(), tail);
    double sum = 0;
    for (std::size_t i = audio.channel0.size() - tail; i < audio.channel0.size(); ++i)
        sum += audio.channel0[i] * audio.channel0[i];
    const double rms = std::sqrt(sum / static_cast<double>(tail));
    EXPECT_GT(rms, 0.1);

    // A region screenshot right after, in the same application: its Return reaches the overlay.
    xdotool({"key", "ctrl+alt+1"});
    chooseRegion(app, QRect(1000, 300, 200, 150));
    EXPECT_TRUE(waitUntil([&] { return !window(QStringLiteral("^区域截图 · 标注$")).isEmpty(); }, 10000));
}

TEST(RecordingX11, AFullDiskKeepsWhatWasWrittenAndSaysSoOnce) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    struct Row {
        int kilobytes;  // the works folder's file system
        bool keeps;     // a complete fragment reached it before it filled
    };
    for (const Row& r : {Row{1200, true}, Row{24, false}}) {
        TempHome home;
        pemblo::test::SmallFilesystem works(r.kilobytes, home.works());
        if (!works.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
        pemblo::test::NoiseWindow client(QRect(300, 200, 420, 255));
        RunningApp app;
        const QString homeWindow = app.waitForHome();
        ASSERT_FALSE(homeWindow.isEmpty());
        QTest::qWait(300);

        startRecording(app, QRect(310, 210, 400, 240), 0);
        QElapsedTimer wall;
        wall.start();
        // Writing fails and the recording stops by itself: its panel goes.
        ASSERT_TRUE(waitUntil([&] { return window(QStringLiteral("^录制中$")).isEmpty(); }, 20000)) << r.kilobytes;
        const double recorded = static_cast<double>(wall.elapsed()) / 1000.0;
        if (r.keeps) {
            QString dialog;
            ASSERT_TRUE(waitUntil([&] { return !(dialog = window(QStringLiteral("MP4"))).isEmpty(); }, 15000));
            pressIn(dialog, "Return");  // the proposed name in the works folder
        }
        // One alert: the disk is full, and how much of the recording was kept and where.
        EXPECT_EQ(answerAlerts(homeWindow, 8000, 2500), 1);
        EXPECT_TRUE(
            QDir(home.works()).entryList({QStringLiteral(".recording-*")}, QDir::Files | QDir::Hidden).isEmpty());
        const QStringList movies = worksMovies(home);
        if (!r.keeps) {
            EXPECT_TRUE(movies.isEmpty()) << movies.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(movies.size(), 1);
        const QString& movie = movies.front();
        const double duration = ffprobe(movie).value("format").toObject().value("duration").toString().toDouble();
        EXPECT_GT(duration, 1.0);
        EXPECT_NEAR(duration, recorded, 1.5) << "kept " << duration << " s of " << recorded << " s";
        EXPECT_GE(pemblo::test::decodeVideoFrames(movie).size(), static_cast<std::size_t>(duration * 30 - 2));
    }
}

TEST(RecordingX11, AHungSoundServerDoesNotHideThatTheRecordingIsStarting) {
    if (qgetenv("PEMBLO_TEST_LAYOUT").isEmpty()) GTEST_SKIP() << "needs the X server of scripts/test";
    TempHome home;
    ASSERT_TRUE(recordSystemAudio(home));
    // A sound server that takes connections and never answers.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(home.path() + QStringLiteral("/silent-pulse")));
    const QByteArray savedServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(silent.fullServerName()));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("PULSE_SERVER", value); }
    } restore{savedServer};

    Animated client(QRect(300, 200, 420, 215));
    RunningApp app;
    ASSERT_FALSE(app.waitForHome().isEmpty());
    QTest::qWait(300);
    xdotool({"key", "ctrl+alt+3"});
    chooseRegion(app, QRect(310, 210, 320, 200));
    QElapsedTimer chosen;
    chosen.start();
    // The panel and the outline are up while the sound server still holds the start.
    ASSERT_TRUE(waitUntil([&] { return !window(QStringLiteral("^录制中$")).isEmpty(); }, 8000));
    EXPECT_LT(chosen.elapsed(), 1500);
    const QStringList shown =
        QString::fromUtf8(xdotool({"search", "--onlyvisible", "--pid", app.pid()}).out).split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(shown.size(), 2) << "the panel and the outline";
    // The recording then runs on without sound and is saved as usual.
    QTest::qWait(3500);
    xdotool({"key", "ctrl+alt+0"});
    QString dialog;
    ASSERT_TRUE(waitUntil([&] { return !(dialog = window(QStringLiteral("MP4"))).isEmpty(); }, 15000));
    pressIn(dialog, "Return");
    ASSERT_TRUE(waitUntil([&] { return !worksMovies(home).isEmpty(); }, 10000));
    EXPECT_TRUE(pemblo::test::probeMovie(worksMovies(home).front()).video.has_value());
}
