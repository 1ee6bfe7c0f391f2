/*
 * Writes short movies with `MovieWriter`, reads them back with the probe functions and compares
 * timing, colours, sound and error codes. A typical test gets a running writer from
 * `startedWriter`, appends frames by index and audio by host time, ends the session, finishes and
 * only then opens the file. The recovery test instead copies the bytes of a file still being
 * written and cuts them at several places. The failure tests check that an error is reported with
 * its code and that the writer stays failed afterwards. The last test covers a pool of picture
 * buffers with a fixed limit.
 */
#include "platform/core/StringTable.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/ffmpeg/MovieRecovery.h"
#include "tests/movie/MovieProbe.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
}

using namespace pemblo;
using namespace pemblo::test;

namespace {

// Host times are in nanoseconds.
constexpr std::int64_t second = 1'000'000'000;

MovieVideoSettings videoSettings(int width = 160, int height = 120, int fps = 30) {
    MovieVideoSettings s;
    s.width = width;
    s.height = height;
    s.frameRate = fps;
    s.averageBitRate = 1'500'000;
    // Two seconds of frames: 60 at the default 30 fps, the distance that the key frame check below
    // relies on.
    s.maxKeyFrameInterval = 2 * fps;
    return s;
}

// Uses EXPECT and a null return because gtest's ASSERT macros work only in functions that return
// void; callers assert the pointer. The session starts at host time 5 s, so audio stamped 5.7 s
// belongs at 0.7 s in the movie, while video indices count from 0.
std::unique_ptr<MovieWriter> startedWriter(const QString& path, bool audio,
                                           MovieVideoSettings settings = videoSettings()) {
    auto created = MovieWriter::create(path);
    EXPECT_TRUE(created.hasValue());
    if (!created) return nullptr;
    auto writer = std::move(created.value());
    writer->setOptimizedForNetworkUse(true);
    EXPECT_TRUE(writer->addVideoInput(settings).hasValue());
    if (audio) {
        EXPECT_TRUE(writer->addAudioInput(MovieAudioSettings{}).hasValue());
    }
    EXPECT_TRUE(writer->startWriting()) << (writer->error() ? writer->error()->description().toStdString() : "");
    writer->startSession(5 * second);
    return writer;
}

// A missing type gives the size, one past the last index, so a missing "moov" fails the "less
// than" checks.
std::size_t indexOf(const std::vector<std::string>& boxes, const std::string& type) {
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i] == type) return i;
    return boxes.size();
}

}  // namespace

TEST(MovieWriter, WritesConstantRateH264WithTheIndexFirst) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp4"));
    auto writer = startedWriter(path, false);
    ASSERT_TRUE(writer);
    // Frame indices 0..129 with 3 and 4 missing: the frame at 2 lasts three indices.
    std::vector<std::int64_t> indices;
    for (std::int64_t i = 0; i < 130; ++i)
        if (i != 3 && i != 4) indices.push_back(i);
    for (std::int64_t i : indices)
        ASSERT_TRUE(writer->appendVideoFrame(solidFrame(QColor::fromHsv(static_cast<int>(i * 2 % 360), 200, 200)), i));
    // Indices must increase.
    EXPECT_FALSE(writer->appendVideoFrame(solidFrame(Qt::red), 129));
    // A refused index is not a failure of the writer: it goes on writing and can still be
    // finished.
    EXPECT_EQ(writer->status(), MovieWriter::Status::writing);
    // The end index is exclusive. Frame 129 lasts one index, which makes the movie 130 / 30 =
    // 4.333 s long.
    writer->endSession(130);
    ASSERT_TRUE(writer->finishWriting().hasValue());
    EXPECT_EQ(writer->status(), MovieWriter::Status::completed);

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.opened);
    EXPECT_LT(indexOf(movie.boxes, "moov"), indexOf(movie.boxes, "mdat"));
    EXPECT_EQ(indexOf(movie.boxes, "ftyp"), 0u);
    ASSERT_TRUE(movie.video);
    EXPECT_FALSE(movie.audio);
    const ProbedTrack& v = *movie.video;
    EXPECT_EQ(v.codec, "h264");
    EXPECT_EQ(v.pixelFormat, "yuv420p");
    EXPECT_EQ(v.width, 160);
    EXPECT_EQ(v.height, 120);
    // This is the nominal rate. The average would be lower because of the two missing indices: 128
    // frames in 4.333 s are about 29.5 per second.
    EXPECT_DOUBLE_EQ(v.frameRate, 30.0);
    EXPECT_EQ(v.colorPrimaries, AVCOL_PRI_BT709);
    EXPECT_EQ(v.colorTransfer, AVCOL_TRC_BT709);
    EXPECT_EQ(v.colorSpace, AVCOL_SPC_BT709);
    ASSERT_EQ(v.packetTimes.size(), indices.size());
    // Times follow the index, not the position in the file: the fourth packet has index 5 and so
    // lies at 5 / 30 = 0.167 s.
    for (std::size_t i = 0; i < indices.size(); ++i)
        EXPECT_NEAR(v.packetTimes[i], static_cast<double>(indices[i]) / 30.0, 1e-4) << i;
    EXPECT_NEAR(v.duration, 130.0 / 30.0, 1e-4);
    EXPECT_NEAR(movie.duration, 130.0 / 30.0, 1e-3);
    // A key frame at least every 60 frames.
    std::size_t sinceKey = 0;
    ASSERT_TRUE(v.keyFrames.front());
    for (bool key : v.keyFrames) {
        // Counts the frames since the last key frame. With key frames at 0 and 60 it reaches 59
        // and passes; one frame later it would reach 60 and fail.
        sinceKey = key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 60u);
    }
}

TEST(MovieWriter, ColoursSurviveTheBT709Conversion) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.mp4"));
    auto writer = startedWriter(path, false);
    ASSERT_TRUE(writer);
    const std::vector<QColor> colours{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(40, 180, 120),
                                      QColor(128, 128, 128)};
    // The colours are 30 indices, one second, apart: 0, 30, 60, 90 and 120. The scaled frame
    // follows at 200.
    for (std::size_t i = 0; i < colours.size(); ++i)
        ASSERT_TRUE(writer->appendVideoFrame(solidFrame(colours[i]), static_cast<std::int64_t>(i) * 30));
    // A frame of another size is scaled to the video size.
    ASSERT_TRUE(writer->appendVideoFrame(solidFrame(QColor(255, 0, 0), 320, 90), 200));
    writer->endSession(201);
    ASSERT_TRUE(writer->finishWriting().hasValue());

    const auto frames = decodeVideoFrames(path);
    ASSERT_EQ(frames.size(), colours.size() + 1);
    for (std::size_t i = 0; i <= colours.size(); ++i) {
        const QColor want = i < colours.size() ? colours[i] : QColor(255, 0, 0);
        ASSERT_EQ(frames[i].size(), QSize(160, 120));
        // The centre is far from any edge, and the tolerance of 8 allows for rounding and lossy
        // coding. For the scaled frame this checks size and colour, not whether the picture was
        // stretched or given borders.
        const QColor got = frames[i].pixelColor(80, 60);
        EXPECT_NEAR(got.red(), want.red(), 8) << i;
        EXPECT_NEAR(got.green(), want.green(), 8) << i;
        EXPECT_NEAR(got.blue(), want.blue(), 8) << i;
    }
}

TEST(MovieWriter, APictureRepaintedInPlaceIsConvertedAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mp4"));
    auto writer = startedWriter(path, false);
    ASSERT_TRUE(writer);
    // Repainting a QImage can leave its object and memory address the same, so neither would tell
    // the writer that the content is new. The repeated picture must still count as a frame of its
    // own.
    QImage picture = solidFrame(Qt::red);
    ASSERT_TRUE(writer->appendVideoFrame(picture, 0));
    ASSERT_TRUE(writer->appendVideoFrame(picture, 1));  // unchanged: reused
    picture.fill(Qt::blue);                             // the same image, new content
    ASSERT_TRUE(writer->appendVideoFrame(picture, 2));
    writer->endSession(3);
    ASSERT_TRUE(writer->finishWriting().hasValue());
    const auto frames = decodeVideoFrames(path);
    ASSERT_EQ(frames.size(), 3u);
    const std::vector<QColor> want{Qt::red, Qt::red, Qt::blue};
    for (std::size_t i = 0; i < want.size(); ++i) {
        const QColor got = frames[i].pixelColor(80, 60);
        EXPECT_NEAR(got.red(), want[i].red(), 8) << i;
        EXPECT_NEAR(got.blue(), want[i].blue(), 8) << i;
    }
}

TEST(MovieWriter, AMovingShapeOverAStillPictureLeavesNothingBehind) {
    // Only the blocks the square enters or leaves change from frame to frame; the encoder is
    // told the rest is as it was. A block wrongly taken as unchanged would keep stale pixels.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.mp4"));
    auto writer = startedWriter(path, false);
    ASSERT_TRUE(writer);
    // The background stays dark, with no channel above 90, so that white remains stand out from
    // it.
    QImage background(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) background.setPixel(x, y, qRgb(x / 2, 40 + y / 3, 90));
    std::vector<QImage> sent;
    for (int i = 0; i < 40; ++i) {
        QImage frame = background.copy();
        // The square moves 4 pixels right per frame, from x = 5 to 121, and shifts by up to 4
        // rows. Frames 30 to 34 and 36 to 39 are plain background, which shows whether the square
        // and the dot are really cleared.
        if (i < 30) {
            QPainter p(&frame);
            p.fillRect(5 + i * 4, 30 + (i % 5), 24, 24, Qt::white);
        } else if (i == 35) {
            QPainter p(&frame);  // a dot, there for one frame
            p.fillRect(100, 100, 2, 2, Qt::white);
        }
        sent.push_back(frame);
        ASSERT_TRUE(writer->appendVideoFrame(frame, i));
    }
    writer->endSession(40);
    ASSERT_TRUE(writer->finishWriting().hasValue());
    const auto frames = decodeVideoFrames(path);
    ASSERT_EQ(frames.size(), sent.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (int by = 0; by < 120; by += 8)
            for (int bx = 0; bx < 160; bx += 8) {
                // Keeps the largest error of one channel in the block, because an average would
                // hide a few stale pixels. White left on the background is off by at least 255 -
                // 90 = 165, far above the limit of 60, while coding loss has to stay below it.
                int worst = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        const QRgb a = frames[i].pixel(x, y), b = sent[i].pixel(x, y);
                        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))});
                    }
                ASSERT_LT(worst, 60) << "frame " << i << " block " << bx << "," << by;
            }
}

TEST(MovieWriter, AudioKeepsToTheHostClockAndEndsWithTheVideo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.mp4"));
    auto writer = startedWriter(path, true);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->hasAudioInput());
    const std::int64_t start = 5 * second;
    // Before the session start: dropped.
    EXPECT_TRUE(writer->appendAudio(audioChunk(true), start - 20'000'000));
    // Silence from 0.1 s, a gap from 0.5 to 0.7 s, a burst at 0.7 s, then silence to 1.5 s;
    // the video ends at 1 s, so the audio stops there.
    std::int64_t frame = 0;
    // Each step is 10 ms, the length of one chunk, so chunks join without a break outside the
    // intended gap.
    for (std::int64_t t = 100'000'000; t < 1'500'000'000; t += 10'000'000) {
        // Sends the video frames due by time t before the sound of that time, so both inputs
        // advance together. At t = 0.1 s these are frames 0 to 3.
        for (; frame < 30 && frame * second / 30 <= t; ++frame)
            ASSERT_TRUE(writer->appendVideoFrame(solidFrame(Qt::black), frame));
        // Comes after the video loop, so the picture goes on while the sound has its gap.
        if (t >= 500'000'000 && t < 700'000'000) continue;
        const bool loud = t >= 700'000'000 && t < 750'000'000;
        ASSERT_TRUE(writer->appendAudio(audioChunk(loud), start + t)) << t;
    }
    writer->endSession(30);
    ASSERT_TRUE(writer->finishWriting().hasValue());

    const ProbedMovie movie = probeMovie(path);
    ASSERT_TRUE(movie.audio);
    EXPECT_EQ(movie.audio->codec, "aac");
    EXPECT_EQ(movie.audio->sampleRate, 48000);
    EXPECT_EQ(movie.audio->channels, 2);
    // An AAC frame has 1024 samples, 21.3 ms at 48 kHz, so the sound need not end exactly with the
    // video. The tolerances here and for `total` lie just above that.
    EXPECT_NEAR(movie.duration, 1.0, 0.03);

    const DecodedAudio audio = decodeAudio(path);
    ASSERT_EQ(audio.sampleRate, 48000);
    const double total = audio.startTime + static_cast<double>(audio.channel0.size()) / 48000.0;
    EXPECT_NEAR(total, 1.0, 0.025);
    // The first loud sample lies at 0.7 s despite the gap and the silence before it.
    std::size_t onset = 0;
    while (onset < audio.channel0.size() && std::fabs(audio.channel0[onset]) < 0.1f) ++onset;
    // An onset equal to the size would mean that no loud sample was found. The threshold of 0.1
    // lies well below the wave's 0.5 and above coding noise in the silence.
    ASSERT_LT(onset, audio.channel0.size());
    // Had the writer closed the 0.2 s gap, the burst would lie at 0.5 s. The 5 ms allowed are 240
    // samples.
    EXPECT_NEAR(audio.startTime + static_cast<double>(onset) / 48000.0, 0.7, 0.005);
}

TEST(MovieWriter, RefusesWhatItCannotWrite) {
    QTemporaryDir dir;
    // A file already there is not overwritten.
    const QString existing = dir.filePath(QStringLiteral("there.mp4"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // An existing file is refused on creation, whereas a missing folder, further down, shows only
    // at `startWriting`.
    auto taken = MovieWriter::create(existing);
    ASSERT_FALSE(taken.hasValue());
    EXPECT_EQ(taken.error().code(), MovieWriter::fileExists);

    // Settings the encoder refuses.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 120}, {161, 120}, {160, -2}}) {
        // The same name works in each round, so a refused input must leave no file behind.
        auto created = MovieWriter::create(dir.filePath(QStringLiteral("bad.mp4")));
        ASSERT_TRUE(created.hasValue());
        // Zero and negative sizes make no picture. 161 is odd, while 4:2:0 video stores chroma at
        // half the width and height.
        auto added = created.value()->addVideoInput(videoSettings(w, h));
        ASSERT_FALSE(added.hasValue()) << w << "x" << h;
        EXPECT_EQ(added.error().code(), MovieWriter::encoderFailed);
    }

    // A folder that does not exist: the start fails and the writer stays failed.
    auto created = MovieWriter::create(dir.filePath(QStringLiteral("missing/x.mp4")));
    ASSERT_TRUE(created.hasValue());
    auto& writer = *created.value();
    ASSERT_TRUE(writer.addVideoInput(videoSettings()).hasValue());
    EXPECT_FALSE(writer.startWriting());
    EXPECT_EQ(writer.status(), MovieWriter::Status::failed);
    ASSERT_TRUE(writer.error());
    EXPECT_EQ(writer.error()->code(), MovieWriter::cannotOpen);
    // Once failed, the writer refuses each further call, and none of them brings it back.
    EXPECT_FALSE(writer.startWriting());
    EXPECT_FALSE(writer.appendVideoFrame(solidFrame(Qt::red), 0));
    EXPECT_FALSE(writer.finishWriting().hasValue());
    EXPECT_EQ(QFile::exists(existing), true);
}

TEST(MovieWriter, AFullDiskFailsTheWriterInsteadOfTruncatingSilently) {
    // Full from the start: the first second of the movie cannot be written, and the reason is
    // the system's, in the application's language.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // On Linux each write to this device fails with "no space left". It exists already, yet
        // `create` accepts it, unlike the ordinary file in the test above.
        auto created = MovieWriter::create(QStringLiteral("/dev/full"));
        ASSERT_TRUE(created.hasValue());
        auto& writer = *created.value();
        ASSERT_TRUE(writer.addVideoInput(videoSettings()).hasValue());
        // The error may appear at the start or only when data is written out later. Both ways must
        // end in the same status and code.
        if (writer.startWriting()) {
            writer.startSession(0);
            // Noise compresses badly, so data soon has to reach the device. The loop ends at the
            // first refused frame or after three seconds of video.
            for (int i = 0; i < 90 && writer.appendVideoFrame(noiseFrame(160, 120, static_cast<quint32>(i)), i); ++i) {
            }
            EXPECT_FALSE(writer.finishWriting().hasValue());
        }
        EXPECT_EQ(writer.status(), MovieWriter::Status::failed);
        ASSERT_TRUE(writer.error());
        EXPECT_EQ(writer.error()->code(), MovieWriter::diskFull);
        // The expected words come from the string table, so the check does not depend on the
        // active language.
        EXPECT_TRUE(writer.error()->description().contains(StringTable::lookup(QStringLiteral("磁盘已满"))))
            << writer.error()->description().toStdString();
    }

    // Full after a few frames.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.mp4"));
    auto settings = videoSettings(320, 240);
    settings.averageBitRate = 20'000'000;
    // At 20 Mbit/s, 256 KiB last for about 0.1 s or three frames, while the 60 frames below would
    // need some 5 MB. Declared before `writer`, the limit is lifted only after the writer is
    // destroyed.
    FileSizeLimit limit(256 * 1024);
    auto writer = startedWriter(path, true, settings);
    ASSERT_TRUE(writer);
    int appended = 0;
    for (; appended < 60; ++appended) {
        if (!writer->appendVideoFrame(noiseFrame(320, 240, static_cast<quint32>(appended)), appended)) break;
        // Three 10 ms chunks per 33.3 ms frame keep the sound close to the picture. Their results
        // are not checked, as the writer may fail between any two calls.
        for (int k = 0; k < 3; ++k)
            writer->appendAudio(audioChunk(true), 5 * second + appended * second / 30 + k * 10'000'000);
    }
    // At least one frame must have been accepted, so that this tests a failure while writing and
    // not one at the start.
    ASSERT_GT(appended, 0);
    ASSERT_LT(appended, 60) << "writing past the limit never failed";
    EXPECT_EQ(writer->status(), MovieWriter::Status::failed);
    ASSERT_TRUE(writer->error());
    // The size limit gives EFBIG, not the "no space" error of the device above, hence the general
    // code instead of `diskFull`.
    EXPECT_EQ(writer->error()->code(), MovieWriter::cannotWrite);
    // Later appends are refused; finishing reports the same failure.
    EXPECT_FALSE(writer->appendVideoFrame(solidFrame(Qt::red, 320, 240), 100));
    EXPECT_FALSE(writer->appendAudio(audioChunk(false), 5 * second));
    auto finished = writer->finishWriting();
    ASSERT_FALSE(finished.hasValue());
    EXPECT_EQ(finished.error(), *writer->error());
}

TEST(MovieWriter, RecoveryKeepsEveryCompleteFragmentOfAFileCutAnywhere) {
    // Three seconds with sound as the disk holds them while writing: fragments, no trailer.
    QTemporaryDir dir;
    const QString writing = dir.filePath(QStringLiteral("writing.mp4"));
    auto writer = startedWriter(writing, true);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 90; ++i) {
        ASSERT_TRUE(writer->appendVideoFrame(solidFrame(QColor::fromHsv(i * 4, 200, 200)), i));
        for (int k = 0; k < 3; ++k)
            writer->appendAudio(audioChunk(true), 5 * second + i * second / 30 + k * 10'000'000);
    }
    while (writer->statistics().queuedItems > 0) QThread::msleep(5);
    // Appended items wait in a queue, so the file is read only once the loop above has seen it
    // empty. The writer is deliberately neither ended nor finished.
    QFile source(writing);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const qint64 header = MovieRecovery::completeLength(writing);
    ASSERT_GT(header, 0);

    struct Row {
        const char* cut;
        qint64 length;
        double least;  // seconds kept at least (negative: nothing can be kept)
    };
    // A box starts with its 4-byte length, so it begins 4 bytes before its type.
    const qint64 firstFragment = bytes.indexOf("moof") - 4;
    // Three seconds were sent, but only whole fragments can be kept. The bounds therefore leave
    // about one second for what was not yet written, and another for the fragment that the cut of
    // 300 bytes damages. The last two cuts leave no complete fragment at all, so recovery has to
    // fail.
    for (const Row& r : {Row{"as written", bytes.size(), 1.9}, Row{"in the last fragment", bytes.size() - 300, 0.9},
                         Row{"after the header", firstFragment + 20, -1}, Row{"in the file type", 12, -1}}) {
        // Each cut gets a file of its own, because recovery changes the file in place.
        const QString path = dir.filePath(QString::fromUtf8(r.cut) + QStringLiteral(".mp4"));
        QFile cut(path);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(r.length));
        // Closing flushes QFile's buffer; before that the recovery could find fewer bytes than the
        // row asks for.
        cut.close();
        const Expected<std::int64_t> kept = MovieWriter::recover(path);
        if (r.least < 0) {
            EXPECT_FALSE(kept.hasValue()) << r.cut;
            continue;
        }
        ASSERT_TRUE(kept.hasValue()) << r.cut << ": " << kept.error().description().toStdString();
        const ProbedMovie movie = probeMovie(path);
        ASSERT_TRUE(movie.video && movie.audio) << r.cut;
        EXPECT_GE(movie.duration, r.least) << r.cut;
        // `recover` returns the kept length in nanoseconds, the probe gives seconds.
        EXPECT_NEAR(static_cast<double>(*kept) / second, movie.video->duration, 0.05) << r.cut;
        // Each packet listed in the index must decode to a picture, so no entry may point at data
        // that was cut off.
        EXPECT_EQ(decodeVideoFrames(path).size(), movie.video->packetTimes.size()) << r.cut;
        EXPECT_LT(indexOf(movie.boxes, "moov"), indexOf(movie.boxes, "mdat")) << r.cut;
    }
}

TEST(PixelBufferPool, ReusesReleasedBuffersAndStopsAtItsLimit) {
    PixelBufferPool pool(64, 32, 2);
    auto a = pool.makeBuffer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), QSize(64, 32));
    EXPECT_EQ(a->format(), QImage::Format_RGB32);
    // Kept only to compare addresses; it is never read through after `a` is released.
    const uchar* bitsOfA = a->constBits();
    auto b = pool.makeBuffer();
    ASSERT_TRUE(b);
    EXPECT_FALSE(pool.makeBuffer());  // both in use
    // Dropping the last owner hands the buffer back to the pool, which makes room for the next
    // request.
    a.reset();
    auto c = pool.makeBuffer();
    ASSERT_TRUE(c);
    // `constBits` matters here: `bits` could detach the image and return the address of a copy.
    EXPECT_EQ(c->constBits(), bitsOfA);  // the same memory again
    // Still 2 after three successful requests, since the third one allocated nothing.
    EXPECT_EQ(pool.allocatedCount(), 2);
    // Buffers outliving their pool are simply freed.
    auto pool2 = std::make_unique<PixelBufferPool>(8, 8, 1);
    auto orphan = pool2->makeBuffer();
    pool2.reset();
    orphan.reset();
}
