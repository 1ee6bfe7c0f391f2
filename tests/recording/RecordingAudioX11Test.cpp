// Recordings with system audio through the real capture service and the sound server of
// scripts/test: a full-screen recording with clicks heard as a window flashes, and sound
// servers that hang at the start or die in the middle.

#include "main/recording/RecordingWriter.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/HostClock.h"
#include "platform/sound/SoundSource.h"
#include "tests/movie/MovieProbe.h"
#include "tests/recording/ClickSupport.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pemblo;
using namespace pemblo::test;

namespace {

// Records the screen and system sound against a live sound server, then decodes the finished file
// and compares it with times taken from HostClock. A Recording wires one stream to one
// RecordingWriter: start() returns once the capture has answered, stop() ends the stream first and
// the writer second, and only then is the file probed. The later tests swap the server through
// PULSE_SERVER, so the override must be in place before the capture starts. Callbacks arrive
// outside the test body, so results pass through atomics or a mutex while QTest waits keep the
// event loop turning.
constexpr std::int64_t second = HostClock::nanosPerSecond;

// Turns a completion-style call into a yes or no: true only if the callback came within `ms` and
// carried no error. The flag and the error are shared with the callback, so one that comes after
// the timeout still writes to live memory. The error is stored before the flag is set and read
// only once the flag is seen, so the two never race.
bool waitFor(const std::function<void(Completion)>& call, int ms = 10000) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto error = std::make_shared<std::optional<Error>>();
    call([done, error](std::optional<Error> e) {
        *error = std::move(e);
        *done = true;
    });
    return QTest::qWaitFor([&] { return done->load(); }, ms) && !*error;
}

// The result points into `content`, which must outlive it; null when no display has its left edge
// at x = 0.
const ShareableDisplay* leftDisplay(const ShareableContent& content) {
    for (const auto& d : content.displays)
        if (d.frame.x() == 0) return &d;
    return nullptr;
}

// One recording of `rect` on the left monitor, with system audio.
struct Recording {
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<RecordingWriter> writer;
    std::shared_ptr<ScreenStream> stream;
    // Guards `failures` and `notices`, which the writer's callbacks append to.
    std::mutex mutex;
    std::vector<Error> failures;
    std::vector<bool> notices;

    // Returns false at the first step that fails. The callbacks keep `this`, so a Recording must
    // stay where it is while its writer can still report.
    bool start(QRect rect) {
        auto content = ScreenCapture::shared().shareableContent(false, true);
        if (!content) return false;
        const ShareableDisplay* display = leftDisplay(*content);
        if (!display) return false;
        StreamConfiguration config;
        config.setSourceRect(QRectF(rect));
        // The output has the size of the source rectangle, so a pixel of the video is a pixel of
        // the screen counted from the rectangle's corner.
        config.setWidth(rect.width());
        config.setHeight(rect.height());
        config.setShowsCursor(false);
        config.setCapturesAudio(true);
        config.setQueueDepth(8);
        config.setMinimumFrameInterval(MediaTime{1, 30});
        path = dir.filePath(QStringLiteral(".recording-test.mp4"));
        auto created = RecordingWriter::create(path, rect.width(), rect.height(), true);
        if (!created) return false;
        writer = created.value();
        writer->setFailure([this](const Error& e) {
            std::lock_guard lock(mutex);
            failures.push_back(e);
        });
        writer->setAudioNotice([this](bool available) {
            std::lock_guard lock(mutex);
            notices.push_back(available);
        });
        // Picture and sound are both delivered on the writer's own queue, and both outputs are
        // added before the capture starts.
        stream = ScreenCapture::shared().makeStream(ContentFilter(*display, {}), config, writer);
        if (!stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue()) ||
            !stream->addStreamOutput(writer, StreamOutputType::audio, &writer->queue()))
            return false;
        return waitFor([&](Completion c) { stream->startCapture(std::move(c)); });
    }
    // The stream is stopped before the writer finishes, and the writer is finished even when
    // stopping failed or timed out, so that what was recorded can still be examined.
    Expected<QString> stop() {
        waitFor([&](Completion c) { stream->stopCapture(std::move(c)); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto result = std::make_shared<std::optional<Expected<QString>>>();
        writer->finish([done, result](Expected<QString> r) {
            *result = std::move(r);
            *done = true;
        });
        // A finish that never answers becomes an error after 30 s, so the test fails with a
        // message instead of hanging.
        if (!QTest::qWaitFor([&] { return done->load(); }, 30000))
            return Error::platform(QStringLiteral("finish hung"));
        return **result;
    }
    // Returns a copy made under the lock, so a test can poll it while the recording is still
    // running.
    std::vector<bool> audioNotices() {
        std::lock_guard lock(mutex);
        return notices;
    }
};

// The first sample at or after `from` seconds louder than half of full scale's fifth.
double onsetAfter(const DecodedAudio& audio, double from) {
    // Turns a time into a sample index: with a track starting at 0 and 48000 samples a second, 0.5
    // s gives index 24000. A time before the track clamps to its first sample; one past its end
    // skips the loop and gives -1.
    const auto start = static_cast<std::size_t>(std::max(0.0, (from - audio.startTime) * audio.sampleRate));
    for (std::size_t i = start; i < audio.channel0.size(); ++i)
        if (std::fabs(audio.channel0[i]) > 0.2f) return audio.startTime + static_cast<double>(i) / audio.sampleRate;
    return -1;
}

}  // namespace

TEST(RecordingAudioX11, SystemSoundIsPlacedAtTheMomentTheSinkPlaysIt) {
    ClickPlayer player;
    ASSERT_TRUE(player.ready());
    struct Piece {
        std::shared_ptr<const AudioBuffer> buffer;
        std::int64_t presentation;
    };
    // Guards `pieces`, which the sound callback fills while this test waits.
    std::mutex mutex;
    std::vector<Piece> pieces;
    auto recording = SoundSource::desktop().start(
        48000, 2,
        [&](std::shared_ptr<const AudioBuffer> buffer, std::int64_t presentation, std::int64_t) {
            std::lock_guard lock(mutex);
            pieces.push_back({std::move(buffer), presentation});
        },
        {});
    ASSERT_TRUE(recording.hasValue());
    QTest::qWait(2500);  // the null sink's slow start
    std::vector<std::int64_t> clicks;
    for (int i = 0; i < 5; ++i) {
        clicks.push_back(player.click());
        QTest::qWait(300);
    }
    QTest::qWait(200);
    // The loops below read `pieces` without the mutex, so the source has to be stopped first.
    recording.value()->stop();

    // Where each click begins in what was recorded, against when the sink played it. The
    // sink's latency at the moment of a timing report is up to a block (10 ms here) more than
    // what it held when it made the piece the monitor handed over; on a loaded machine the
    // median drifts a few milliseconds, a sound placed a block late lies well beyond the bound.
    std::vector<double> offsets;
    for (const std::int64_t at : clicks) {
        // The first loud frame wins; once it is set, both loops end.
        std::optional<std::int64_t> heard;
        for (const Piece& p : pieces) {
            const AudioBuffer& b = *p.buffer;
            for (std::int64_t f = 0; f < b.frameCount() && !heard; ++f) {
                // The time of frame f inside its piece: at 48000 frames a second, frame 480 lies
                // 10,000,000 ns (10 ms) after the piece's presentation time.
                const std::int64_t t = p.presentation + f * second / b.sampleRate;
                // The search opens 100 ms before the expected time, so a sound placed too early is
                // measured as a negative offset, not missed. Clicks are asked for at least 300 ms
                // apart, which keeps the start of the one before out of reach. Samples are
                // interleaved, so f * channels picks the first channel.
                if (t >= at - 100'000'000 && std::abs(b.samples[static_cast<std::size_t>(f * b.channels)]) > 0.3f)
                    heard = t;
            }
            if (heard) break;
        }
        ASSERT_TRUE(heard) << "click at " << at;
        // In milliseconds; positive means the click was recorded later than the sink played it.
        offsets.push_back(static_cast<double>(*heard - at) / 1e6);
    }
    std::sort(offsets.begin(), offsets.end());
    // With five offsets this is index 2, the middle one, so up to two stragglers do not decide the
    // result.
    EXPECT_NEAR(offsets[offsets.size() / 2], 0.0, 5.0)
        << "ms, median of " << offsets.front() << " .. " << offsets.back();
}

TEST(RecordingAudioX11, AFullScreenRecordingKeepsEverySlotAndTheSoundInStepWithThePicture) {
    ClickPlayer player;
    ASSERT_TRUE(player.ready());
    Swatch swatch;
    // The rectangle matters below: its centre is the point whose brightness is read from the
    // video.
    swatch.setGeometry(200, 200, 240, 180);
    swatch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&swatch));
    QTest::qWait(100);

    Recording r;
    ASSERT_TRUE(r.start(QRect(0, 0, 1920, 1080)));
    const std::int64_t began = HostClock::now();
    // Wait out the null sink's slow start, then three flashes, each with its click.
    QTest::qWait(2500);
    std::vector<double> flashes;  // host seconds after `began`
    for (int i = 0; i < 3; ++i) {
        // click() gives the host time at which the sound is due, which may lie ahead; the loop
        // below holds the flash back until then, still handling events.
        const std::int64_t at = player.click();
        while (HostClock::now() < at) QTest::qWait(0);
        swatch.colour = Qt::white;
        // repaint() paints at once, where update() would only queue the painting and blur the
        // moment of the flash.
        swatch.repaint();
        flashes.push_back(static_cast<double>(at - began) / second);
        // White for 400 ms, then black for 600 ms; the search for the next flash further down
        // relies on this rhythm.
        QTest::qWait(400);
        swatch.colour = Qt::black;
        swatch.repaint();
        QTest::qWait(600);
    }
    auto finished = r.stop();
    const double wall = static_cast<double>(HostClock::now() - began) / second;
    ASSERT_TRUE(finished.hasValue()) << finished.error().description().toStdString();
    EXPECT_TRUE(r.failures.empty());

    // A frame in every 1/30 s slot: the count is the duration times the rate, exactly.
    const ProbedMovie movie = probeMovie(r.path);
    ASSERT_TRUE(movie.video);
    ASSERT_TRUE(movie.audio);
    EXPECT_EQ(movie.video->width, 1920);
    EXPECT_EQ(movie.video->height, 1080);
    const auto& times = movie.video->packetTimes;
    // The waits alone add up to 5.5 s, about 165 frames, so 100 is a loose floor that keeps the
    // checks below from passing on a nearly empty file.
    ASSERT_GT(times.size(), 100u);
    EXPECT_EQ(static_cast<double>(times.size()), std::round(movie.video->duration * 30));
    // Measured in slots, not seconds: packet i must sit at i, so a missing or doubled frame shows
    // at the first index it shifts.
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_NEAR(times[i] * 30, static_cast<double>(i), 1e-3) << i;
    EXPECT_NEAR(movie.video->duration, wall, 0.5);

    // Flashes are seen and heard within 40 ms (the middle one of the three); a loaded machine
    // may capture a flash a frame late, never more.
    const auto luma = decodeVideoLuma(r.path, QPoint(320, 290));
    const DecodedAudio audio = decodeAudio(r.path);
    // Each packet must decode to one picture.
    ASSERT_EQ(luma.size(), times.size());
    std::vector<double> offsets;
    double from = 0;
    for (std::size_t i = 0; i < flashes.size(); ++i) {
        SCOPED_TRACE(i);
        double seen = -1;
        for (const VideoSample& s : luma)
            if (s.time >= from && s.luma > 128) {
                seen = s.time;
                break;
            }
        const double heard = onsetAfter(audio, from);
        ASSERT_GE(seen, 0);
        ASSERT_GE(heard, 0);
        // The limit for any single flash is 40 ms plus one frame, about 73 ms; the tighter 40 ms
        // applies to the median below.
        EXPECT_NEAR(heard, seen, 0.040 + 1.0 / 30) << "flash at " << flashes[i] << " s of the host clock";
        offsets.push_back(std::fabs(heard - seen));
        // Moves past this flash and its click. If the later of the two is at 3.02 s, the search
        // resumes at 3.72 s: the swatch went black at about 3.4 s and the next flash is due at
        // about 4.0 s.
        from = std::max(seen, heard) + 0.7;
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_LE(offsets[offsets.size() / 2], 0.040);
    // A gap at the very beginning is accepted because the null sink starts late; a first gap
    // anywhere else means sound was lost during the recording.
    EXPECT_TRUE(r.writer->audioGaps().empty() || r.writer->audioGaps().front().startNanos == 0);
}

namespace {

// PULSE_SERVER pointed elsewhere for one test.
class SoundServerOverride {
public:
    // The old value is read in the initializer list, before the body overwrites it. The
    // environment belongs to the whole process, so declare this before the Recording that should
    // see it.
    explicit SoundServerOverride(const QString& socket) : saved_(qgetenv("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
    }
    ~SoundServerOverride() { qputenv("PULSE_SERVER", saved_); }

private:
    QByteArray saved_;
};

// A socket that takes connections and never answers: a hung sound server.
class HungServer {
public:
    // Nothing ever calls accept(): the kernel completes connections into the listen backlog, so a
    // client connects and then waits for an answer in vain.
    explicit HungServer(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Copies at most one byte less than the field holds; the structure was zeroed, so the path
        // always ends in a null byte.
        std::memcpy(address.sun_path, name.constData(),
                    std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 8) == 0;
    }
    // Closing leaves the socket's file on disk; it goes with the temporary folder it was made in.
    ~HungServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// A sound server of the test's own, with a null sink, that the test can kill and start again.
class OwnSoundServer {
public:
    explicit OwnSoundServer(const QString& folder) : folder_(folder) {}
    ~OwnSoundServer() { kill(); }
    QString socket() const { return folder_ + QStringLiteral("/pulse.socket"); }
    // Starts the server and returns true only once it answers. It can be called again after kill()
    // and then uses the same socket path, which is how a client finds the restarted server.
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder_);
        env.insert(QStringLiteral("PULSE_STATE_PATH"), folder_);
        // Set for the child processes only, so that pactl below talks to this server; the test's
        // own environment is left to SoundServerOverride.
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket()),
             QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=own_null rate=48000 channels=2")});
        if (!process_.waitForStarted(5000)) return false;
        // A started process is not yet a listening one. Setting the default sink doubles as the
        // readiness check: it succeeds only when the socket answers and own_null exists. Up to 100
        // tries are made, 100 ms apart.
        for (int i = 0; i < 100; ++i) {
            QProcess info;
            info.setProcessEnvironment(env);
            info.start(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("own_null")});
            if (info.waitForFinished(2000) && info.exitCode() == 0) return true;
            QTest::qWait(100);
        }
        return false;
    }
    // Ends the server abruptly, without a chance to say goodbye to its clients. Waiting for its
    // end lets process_ be started again, and the early return makes the destructor's call
    // harmless after an explicit kill.
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QString folder_;
    QProcess process_;
};

}  // namespace

TEST(RecordingAudioX11, AHungSoundServerHoldsTheStartOnlyAFewSecondsAndTheRecordingSaysSo) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("hung.socket"));
    HungServer hung(socket);
    ASSERT_TRUE(hung.ok());
    SoundServerOverride server(socket);

    // Started: without sound after the audio start's own timeout, and told so.
    {
        Recording r;
        const std::int64_t before = HostClock::now();
        // Starting must succeed although no sound can be had; only the audio is given up.
        ASSERT_TRUE(r.start(QRect(0, 0, 320, 240)));
        const double waited = static_cast<double>(HostClock::now() - before) / second;
        EXPECT_LT(waited, 6.0);
        // The lower bound shows that the start really waited for the server and did not fail at
        // once.
        EXPECT_GT(waited, 2.0);
        QTest::qWait(500);
        auto finished = r.stop();
        ASSERT_TRUE(finished.hasValue()) << finished.error().description().toStdString();
        // Exactly one notice, saying that audio is not available.
        EXPECT_EQ(r.audioNotices(), std::vector<bool>{false});
        const ProbedMovie movie = probeMovie(r.path);
        ASSERT_TRUE(movie.video);
        ASSERT_TRUE(movie.audio);  // silent, as long as the picture
        EXPECT_NEAR(movie.audio->duration, movie.video->duration, 0.05);
        const auto gaps = r.writer->audioGaps();
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].startNanos, 0);
        // One gap from the start that is as long as the picture: the whole sound track is reported
        // as missing.
        EXPECT_NEAR(static_cast<double>(gaps[0].durationNanos) / second, movie.video->duration, 0.01);
    }
    // Stopped while the start waits: both end at once.
    {
        // Used only for its temporary folder; the stream is built by hand because start() would
        // block until the capture had answered.
        Recording r;
        auto content = ScreenCapture::shared().shareableContent(false, true);
        ASSERT_TRUE(content.hasValue());
        StreamConfiguration config;
        config.setSourceRect(QRectF(0, 0, 320, 240));
        config.setWidth(320);
        config.setHeight(240);
        config.setCapturesAudio(true);
        config.setMinimumFrameInterval(MediaTime{1, 30});
        auto writer = RecordingWriter::create(r.dir.filePath(QStringLiteral("stopped.mp4")), 320, 240, true).value();
        auto stream = ScreenCapture::shared().makeStream(ContentFilter(*leftDisplay(*content), {}), config, writer);
        ASSERT_TRUE(stream->addStreamOutput(writer, StreamOutputType::screen, &writer->queue()).hasValue());
        ASSERT_TRUE(stream->addStreamOutput(writer, StreamOutputType::audio, &writer->queue()).hasValue());
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        const std::int64_t before = HostClock::now();
        // Any answer counts here, with or without an error, since the start is being interrupted;
        // the stop below must succeed.
        stream->startCapture([started](const std::optional<Error>&) { *started = true; });
        QTest::qWait(300);
        stream->stopCapture([stopped](const std::optional<Error>& e) { *stopped = !e; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return started->load() && stopped->load(); }, 2000));
        // Includes the 300 ms pause. The bound lies below the 2 s that an undisturbed start was
        // shown to take above, so passing means the stop cut the wait short.
        EXPECT_LT(static_cast<double>(HostClock::now() - before) / second, 1.5);
    }
}

TEST(RecordingAudioX11, ASoundServerThatDiesLeavesSilenceIsReconnectedAndTheGapIsReported) {
    QTemporaryDir folder;
    OwnSoundServer pulse(folder.path());
    ASSERT_TRUE(pulse.start());
    SoundServerOverride server(pulse.socket());

    Recording r;
    ASSERT_TRUE(r.start(QRect(0, 0, 320, 240)));
    const std::int64_t began = HostClock::now();
    QTest::qWait(3000);  // the null sink's monitor starts late
    // Seconds since the start returned. The movie's own time line begins at a slightly different
    // moment, hence the slack in the comparison below.
    const double killed = static_cast<double>(HostClock::now() - began) / second;
    pulse.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.audioNotices().empty(); }, 3000));
    // Keeps the server away for at least another half second after the loss was noticed, so the
    // gap is long enough to check.
    QTest::qWait(500);
    ASSERT_TRUE(pulse.start());
    // The second notice is the one that reports audio as back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.audioNotices().size() >= 2; }, 8000));
    // Leaves time for sound to flow again, so the last gap can end well before the movie does.
    QTest::qWait(3000);
    auto finished = r.stop();
    ASSERT_TRUE(finished.hasValue()) << finished.error().description().toStdString();
    EXPECT_EQ(r.audioNotices(), (std::vector<bool>{false, true}));

    const ProbedMovie movie = probeMovie(r.path);
    ASSERT_TRUE(movie.video);
    ASSERT_TRUE(movie.audio);
    // The missing stretch is filled with silence, so the sound track still ends with the picture.
    EXPECT_NEAR(movie.audio->duration, movie.video->duration, 0.05);
    // A gap covers the time the server was gone, and sound came again after it.
    const auto gaps = r.writer->audioGaps();
    bool covered = false;
    for (const AudioGap& g : gaps) {
        const double from = static_cast<double>(g.startNanos) / second;
        const double to = static_cast<double>(g.startNanos + g.durationNanos) / second;
        // With the server killed at 3.0 s, a gap must begin by 3.1 s and last until at least 3.4 s
        // to count.
        if (from <= killed + 0.1 && to >= killed + 0.4) covered = true;
        EXPECT_LE(to, movie.video->duration + 0.01);
    }
    EXPECT_TRUE(covered) << "killed at " << killed << " s, " << gaps.size() << " gaps";
    ASSERT_FALSE(gaps.empty());
    const AudioGap& last = gaps.back();
    // The last gap must close more than half a second before the end; a gap still open at the
    // finish would mean that sound never returned.
    EXPECT_LT(static_cast<double>(last.startNanos + last.durationNanos) / second, movie.video->duration - 0.5);
}
