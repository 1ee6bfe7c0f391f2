// Frame sequences recorded from real scrolling windows through the X11 capture service's
// stream (tests/scrolling/recorder/record-fixtures): a viewer of a tall page and xterm, each
// scrolled down and up by wheel clicks. Stitched, each must give its reference content row for
// row with no tolerance: the frames are lossless copies of what the X server drew, and the
// viewer draws its page 1:1, so every pixel of the long image must be a pixel of the reference.

#include "main/scrolling/LongCaptureOutput.h"

#include "ScrollingSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

using namespace pemblo;

namespace {

class NoStream final : public ScreenStream {
public:
    Expected<void> addStreamOutput(std::shared_ptr<StreamOutput>, StreamOutputType, SerialQueue*) override {
        return {};
    }
    void startCapture(Completion completion) override { completion(std::nullopt); }
    void stopCapture(Completion completion) override { completion(std::nullopt); }
};

std::vector<QImage> frames(const QString& dir) {
    std::vector<QImage> out;
    const QDir d(QStringLiteral(PEMBLO_TEST_DIR "/fixtures/") + dir);
    for (const QString& name : d.entryList({QStringLiteral("frame-*.png")}, QDir::Files, QDir::Name))
        out.push_back(QImage(d.filePath(name)));
    return out;
}

}  // namespace

TEST(RealScrollFixtures, StitchedSequencesMatchTheirReferenceRowForRow) {
    struct Row {
        const char* sequence;
        const char* reference;
    };
    const Row rows[] = {
        {"viewer-down", "viewer-reference.png"},
        {"viewer-up", "viewer-reference.png"},
        {"xterm-up", "xterm-reference.png"},
        {"xterm-down", "xterm-reference.png"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sequence);
        const QImage reference(QStringLiteral(PEMBLO_TEST_DIR "/fixtures/") + QLatin1String(r.reference));
        ASSERT_FALSE(reference.isNull());
        const std::vector<QImage> sequence = frames(QLatin1String(r.sequence));
        ASSERT_GE(sequence.size(), 10u);

        auto output = LongCaptureOutput::create();
        std::vector<StitchUpdate> reported;
        output->setChange(
            [&](const std::optional<QImage>&, std::int64_t, std::int64_t, StitchUpdate u) { reported.push_back(u); });
        std::vector<Error> failures;
        output->setFailure([&](const Error& e) { failures.push_back(e); });
        NoStream stream;
        for (const QImage& frame : sequence) {
            ASSERT_FALSE(frame.isNull());
            StreamSample sample;
            sample.image = frame;
            sample.frameStatus = FrameStatus::complete;
            output->queue().async([&, sample] { output->stream(stream, sample, StreamOutputType::screen); });
        }
        std::optional<QImage> image;
        output->render([&](std::optional<QImage> i) { image = std::move(i); });
        output->queue().sync([] {});

        EXPECT_TRUE(failures.empty());
        // Every recorded frame showed new content: each one joined.
        EXPECT_EQ(reported, std::vector<StitchUpdate>(sequence.size(), StitchUpdate::appended));
        ASSERT_TRUE(image);
        QString where;
        EXPECT_TRUE(test::sameRgb(*image, reference, &where)) << where.toStdString();
    }
}
