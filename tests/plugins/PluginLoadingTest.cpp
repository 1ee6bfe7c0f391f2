// The heavy back ends are not in a process before their first use, and work once they are
// loaded: this test executable, like the application, links only the platform's interfaces.

#include "platform/movie/MovieWriter.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/sound/SoundSource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>

namespace pemblo {
namespace {

// Whether a library whose file name starts with `name` is mapped into this process.
bool mapped(const std::string& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    // Files under /proc report size 0, so the text is read whole and then split. The slash ties
    // the match to the start of a path component, and whatever follows the name, such as a
    // version, is ignored.
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains(QByteArray("/" + QByteArray::fromStdString(name)))) return true;
    return false;
}

void expectMapped(std::initializer_list<const char*> names, bool expected) {
    for (const char* name : names) EXPECT_EQ(mapped(name), expected) << name;
}

TEST(PluginLoading, TextRecognitionLibrariesComeWithTheFirstRecognition) {
    // Has to come before any recognition in this process. Leptonica's file name differs between
    // installations, so both spellings must be absent here.
    expectMapped({"libtesseract.so", "libleptonica.so", "liblept.so"}, false);

    QImage page(480, 80, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner scope ends the painter before the page is read.
        QPainter p(&page);
        QFont font;
        font.setPixelSize(40);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(page.rect(), Qt::AlignCenter, QStringLiteral("Hello 2026"));
    }
    auto recognizer = TextRecognizer::chineseAndEnglish();
    ASSERT_TRUE(recognizer);
    auto lines = recognizer->recognize(page);
    ASSERT_TRUE(lines.hasValue());
    ASSERT_FALSE(lines->empty());
    // Only the digits are required; a misread Hello does not fail the test.
    EXPECT_TRUE(lines->front().text.contains(QStringLiteral("2026"))) << lines->front().text.toStdString();
    EXPECT_TRUE(mapped("libtesseract.so"));
}

TEST(PluginLoading, MovieLibrariesComeWithTheFirstRecording) {
    expectMapped({"libavformat.so", "libavcodec.so", "libx264.so"}, false);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("first.mp4"));
    auto created = MovieWriter::create(path);
    ASSERT_TRUE(created.hasValue()) << created.error().description().toStdString();
    std::unique_ptr<MovieWriter> writer = std::move(created.value());
    MovieVideoSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.averageBitRate = 500'000;
    ASSERT_TRUE(writer->addVideoInput(settings).hasValue());
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(0);
    QImage frame(64, 48, QImage::Format_ARGB32);
    for (int i = 0; i < 10; ++i) {
        // Hues go from 0 to 270, inside the 0 to 359 that fromHsv accepts, so each frame has a
        // colour of its own.
        frame.fill(QColor::fromHsv(i * 30, 200, 200));
        ASSERT_TRUE(writer->appendVideoFrame(frame, i));
    }
    // Frames sit at times 0 to 9, so ending at 10 gives the last one a step of its own like the
    // others.
    writer->endSession(10);
    ASSERT_TRUE(writer->finishWriting().hasValue());
    EXPECT_GT(QFile(path).size(), 0);
    expectMapped({"libavformat.so", "libavcodec.so", "libx264.so"}, true);
}

TEST(PluginLoading, SoundLibrariesComeWithTheFirstRecordingWithSound) {
    // The second name stops before .so because that library carries its version in front of the
    // suffix.
    expectMapped({"libpulse.so", "libpulsecommon"}, false);
    SoundSource::Options options;
    options.startTimeoutNanos = 500'000'000;
    auto recording = SoundSource::desktop().start(
        48000, 2, [](std::shared_ptr<const AudioBuffer>, std::int64_t, std::int64_t) {}, std::move(options));
    // Whether or not a sound server answers, its library is in now.
    EXPECT_TRUE(mapped("libpulse.so"));
    // The start may fail where no sound server answers; only a recording that began has something
    // to stop.
    if (recording) recording.value()->stop();
}

}  // namespace
}  // namespace pemblo
